/*
 * Carries out a detail table's list and row-editor commands on raw row bytes, finding each field
 * through the layout's offsets, so one class serves every row type. Reads go through detail_file
 * with the table's index. Writes go through the same file functions and run only while mayWrite
 * holds, under the database lock, after any interrupted command is finished. Every change to the
 * list is wrapped in the observer's two calls by rebuildList. m_loaded keeps each stored entry's
 * bytes as the file held them, so that saves and deletes can tell apart rows that share an `ID`
 * and a film.
 */
#include "tabs/detail_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "storage/database.h"
#include "storage/database_lock.h"
#include "storage/message_sink.h"
#include "storage/stored_change.h"
#include "storage/text_field.h"
#include "storage/write_batch.h"
#include "tabs/detail_file.h"

namespace ordavo {

namespace {

const char16_t* fieldData(const unsigned char* row, const DetailField& field) {
    return reinterpret_cast<const char16_t*>(row + field.offset);
}

std::u16string_view fieldText(const unsigned char* row, const DetailField& field) {
    return readText(fieldData(row, field), field.width);
}

// Stores `text` cut to the field and zeroes the units after its NUL.
void storeField(unsigned char* row, const DetailField& field, std::u16string_view text) {
    // `end` is the unit just past the stored NUL. For a width of 21 and a 5-unit text, end is 6
    // and units 6 to 20 are zeroed. A text cut to 20 units gives an end of 21, and nothing is
    // filled.
    auto* units = reinterpret_cast<char16_t*>(row + field.offset);
    storeText(units, field.width, text);
    const std::size_t end = cutToCapacity(text, field.width).size() + 1;
    std::fill(units + end, units + field.width, u'\0');
}

// memcpy writes the value without an aligned int32 store into the byte buffer.
void storeInt32(unsigned char* row, std::size_t offset, std::int32_t value) {
    std::memcpy(row + offset, &value, sizeof value);
}

std::u16string decimal(std::int32_t value) {
    // 16 chars hold any int32 in decimal; the longest, -2147483648, needs 11. The ASCII digits
    // widen unit by unit into UTF-16.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::u16string(digits, end);
}

}  // namespace

std::size_t columnCount(const DetailLayout& layout) {
    // Text columns come first, then "ID" and "IDPDB". Obsada has 2 fields, so it has 4 columns,
    // with ID at 2 and IDPDB at 3.
    return layout.fields.size() + 2;
}

std::size_t idColumn(const DetailLayout& layout) {
    return layout.fields.size();
}

std::size_t filmIdColumn(const DetailLayout& layout) {
    return layout.fields.size() + 1;
}

const DetailField* columnField(const DetailLayout& layout, std::size_t column) {
    // A linear search by column, since column order may differ from file order: for the loans,
    // column 1 is condition_before, which is the third field.
    for (const DetailField& field : layout.fields) {
        if (field.column == column) {
            return &field;
        }
    }
    return nullptr;
}

std::string_view columnTitle(const DetailLayout& layout, std::size_t column) {
    if (const DetailField* field = columnField(layout, column)) {
        return field->column_title;
    }
    if (column == idColumn(layout)) {
        return "ID";
    }
    // Any column past IDPDB gets an empty title.
    return column == filmIdColumn(layout) ? "IDPDB" : "";
}

int columnWidth(const DetailLayout& layout, std::size_t column) {
    if (const DetailField* field = columnField(layout, column)) {
        return field->column_width;
    }
    // The ID columns are 150 wide; a column out of range gets width 0.
    return column < columnCount(layout) ? kIdColumnWidth : 0;
}

DetailTable::DetailTable(const DetailLayout& layout, Database& database)
    : m_layout(layout),
      m_database(database),
      m_loadedFrom(database.generation()),
      m_index(database.keeper(layout.file), layout.row_size) {}

const std::filesystem::path& DetailTable::path() const {
    return m_database.paths().file(m_layout.file);
}

std::u16string DetailTable::cellText(std::size_t row, std::size_t column) const {
    const unsigned char* data = rowData(row);
    if (const DetailField* field = columnField(m_layout, column)) {
        return std::u16string(fieldText(data, *field));
    }
    if (column == idColumn(m_layout)) {
        return decimal(detail_file::rowId(data));
    }
    if (column == filmIdColumn(m_layout)) {
        return decimal(detail_file::rowFilmId(data));
    }
    return {};
}

std::int32_t DetailTable::rowId(std::size_t row) const {
    return detail_file::rowId(rowData(row));
}

std::int32_t DetailTable::rowFilmId(std::size_t row) const {
    return detail_file::rowFilmId(rowData(row));
}

namespace {

// Pairs the observer's two calls, also when the change between them throws.
class ListChange {
public:
    explicit ListChange(DetailTableObserver* observer) : m_observer(observer) {
        if (m_observer) {
            m_observer->listAboutToChange();
        }
    }
    ~ListChange() {
        if (m_observer) {
            m_observer->listChanged();
        }
    }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

private:
    DetailTableObserver* m_observer;
};

}  // namespace

void DetailTable::rebuildList(const std::function<void()>& change) {
    // If `change` throws, listChanged still runs but m_listed keeps its earlier value.
    const ListChange notify(m_observer);
    change();
    m_listed = true;
}

void DetailTable::clearList() {
    const ListChange notify(m_observer);
    m_listed = false;
}

void DetailTable::forgetRows() {
    rebuildList([&] {
        assignRows({});
        new_row_pending = false;
    });
    m_loaded.clear();
    m_unsaved = false;
    // With no generation, holdsRows and mayWrite stay false until the next loadRows.
    m_loadedFrom.reset();
    m_film.reset();
    if (m_observer) {
        m_observer->filmChanged();
    }
}

bool DetailTable::holdsRows() const {
    return m_loadedFrom == m_database.generation();
}

bool DetailTable::mayWrite() const {
    return holdsRows() && m_database.mayWrite();
}

void DetailTable::loadRows(std::int32_t film_id) {
    // Computed before the reset below; filmChanged fires only when the film or the open database
    // differs.
    const bool same_film = m_film == film_id && m_loadedFrom == m_database.generation();
    m_loadedFrom.reset();  // until the rows are in: a failed read leaves nothing to write
    m_film.reset();
    const std::vector<unsigned char> loaded =
        detail_file::readFilmRows(path(), m_layout.row_size, film_id, &m_index);
    rebuildList([&] {
        assignRows(loaded);
        new_row_pending = false;
    });
    m_loaded = loaded;
    m_unsaved = false;
    m_loadedFrom = m_database.generation();
    m_film = film_id;
    if (!same_film && m_observer) {
        m_observer->filmChanged();
    }
}

bool DetailTable::saveRows() {
    if (!mayWrite()) {
        return false;
    }
    const DatabaseLock lock(m_database.paths());
    m_database.finishInterruptedCommand();  // an interrupted command first: it changes what is read
    WriteBatch batch(m_database);
    // With no film loaded, the change is described with film 0.
    batch.describe({ChangeKind::SaveRows, m_film.value_or(0), {}, m_layout.list});
    saveRowsInto(batch);
    batch.commit();
    return true;
}

void DetailTable::saveRowsInto(WriteBatch& batch) {
    if (!mayWrite()) {
        return;
    }
    const std::size_t count = rowCount();
    // With no rows the span is empty, so rowData(0) is never asked for.
    const std::span<const unsigned char> entries =
        count == 0 ? std::span<const unsigned char>()
                   : std::span<const unsigned char>(rowData(0), count * m_layout.row_size);
    const detail_file::SavePlan plan =
        detail_file::planSave(path(), m_layout.row_size, entries, new_row_pending,
                              detail_file::kSizeLimit, &m_index, m_loaded);
    const std::size_t row_size = m_layout.row_size;
    // The rows as the file will hold them: what was read, with the rows written.
    std::vector<unsigned char> images(entries.begin(), entries.end());
    std::copy(
        m_loaded.begin(),
        m_loaded.begin() + static_cast<std::ptrdiff_t>(std::min(m_loaded.size(), images.size())),
        images.begin());
    for (const auto& [entry, offset] : plan.writes) {
        batch.add(m_layout.file, offset, entries.data() + entry * row_size, row_size);
        std::copy_n(entries.data() + entry * row_size, row_size,
                    images.begin() + static_cast<std::ptrdiff_t>(entry * row_size));
    }
    if (plan.outcome.new_row_pending) {
        // A row still pending is dropped from the images, so loadedImage falls back to the entry
        // itself for it.
        images.resize(images.size() - row_size);  // not in the file yet
    }
    // The index catches up with the rows written through the table's keeper.
    batch.onCommitted([this, outcome = plan.outcome, images = std::move(images)]() mutable {
        m_loaded = std::move(images);
        new_row_pending = outcome.new_row_pending;
        if (outcome.stopped_at_limit) {
            m_database.messages().showMessage(kFileFullMessage, kFileFullTitle);
        } else {
            m_unsaved = false;
        }
    });
}

bool DetailTable::newRow(std::int32_t film_id) {
    if (!mayWrite()) {
        return false;
    }
    std::optional<std::int32_t> next_id;
    {
        // Saved and numbered under one lock, so that no other program numbers a row in between.
        const DatabaseLock lock(m_database.paths());
        saveRows();
        next_id = nextRowId();
    }
    if (!next_id) {
        m_database.messages().showMessage(kRowIdsExhaustedMessage, kAppTitle);
        return false;
    }
    // The editor's record becomes the new row, and appendEditRow copies it to the end of `rows`.
    unsigned char* edit = editRowData();
    storeInt32(edit, kRowIdOffset, *next_id);
    storeInt32(edit, kRowFilmIdOffset, film_id);
    for (const DetailField& field : m_layout.fields) {
        storeField(edit, field, kNewRowText);
    }
    rebuildList([&] {
        appendEditRow();
        new_row_pending = true;
    });
    m_unsaved = true;
    return true;
}

std::optional<std::vector<std::u16string>> DetailTable::editRow(std::size_t row) {
    if (row >= listedRows()) {
        return std::nullopt;
    }
    std::vector<std::u16string> texts;
    texts.reserve(m_layout.fields.size());
    for (const DetailField& field : m_layout.fields) {
        const std::u16string cell = cellText(row, field.column);
        // Each box gets the cell cut to its field's edit limit, found through field.column, while
        // the texts stay in file order.
        texts.emplace_back(cutToCapacity(cell, field.edit_limit));
    }
    unsigned char* edit = editRowData();
    // The item's `ID` and `IDPDB` go into the edit record so that confirmRow's copy keeps them.
    storeInt32(edit, kRowIdOffset, rowId(row));
    storeInt32(edit, kRowFilmIdOffset, rowFilmId(row));
    return texts;
}

bool DetailTable::confirmRow(std::span<const std::u16string> texts,
                             std::optional<std::size_t> selected) {
    if (texts.size() != m_layout.fields.size()) {
        throw std::invalid_argument("confirmRow: one text per field expected");
    }
    unsigned char* edit = editRowData();
    // The texts are stored into the edit record even when no item is selected; only the copy into
    // `rows` depends on `selected`.
    for (std::size_t k = 0; k < texts.size(); ++k) {
        storeField(edit, m_layout.fields[k], texts[k]);
    }
    if (!selected || *selected >= listedRows()) {
        return false;
    }
    rebuildList([&] { std::memcpy(rowData(*selected), edit, m_layout.row_size); });
    m_unsaved = true;
    return true;
}

bool DetailTable::deleteRow(std::size_t row, std::int32_t film_id) {
    if (row >= listedRows() || !mayWrite()) {
        return false;
    }
    // The item's own row: where rows share an `ID` and a film (left by another program), the one
    // that still holds what the item held when it was read, counted in order among the items
    // that held the same.
    const std::vector<unsigned char> image(loadedImage(row), loadedImage(row) + m_layout.row_size);
    std::size_t same_image = 0;
    std::size_t same_key = 0;
    // Counts the earlier items with this item's key, and among them those whose loaded image is
    // identical. If items 0 and 2 share item 3's key and only item 2's image matches, same_key is
    // 2 and same_image is 1, which picks the file row in the same position.
    for (std::size_t k = 0; k < row; ++k) {
        if (rowId(k) == rowId(row) && rowFilmId(k) == rowFilmId(row)) {
            ++same_key;
            same_image += std::memcmp(loadedImage(k), image.data(), image.size()) == 0;
        }
    }
    const DatabaseLock lock(m_database.paths());
    // The row is looked for in the table as an interrupted command would have left it.
    m_database.finishInterruptedCommand();
    const std::optional<std::uint64_t> offset =
        detail_file::findRow(path(), m_layout.row_size, image, same_image, same_key, &m_index);
    return offset && deleteRowAt(*offset, film_id);
}

const unsigned char* DetailTable::loadedImage(std::size_t row) const {
    const std::size_t at = row * m_layout.row_size;
    // Entries past m_loaded, such as a new row, stand for themselves.
    return at + m_layout.row_size <= m_loaded.size() ? m_loaded.data() + at : rowData(row);
}

bool DetailTable::deleteRowAt(std::uint64_t offset, std::int32_t film_id) {
    if (!mayWrite()) {
        return false;
    }
    const DatabaseLock lock(m_database.paths());
    // The film's rows are picked out of the new table while it is written, which gives what
    // reading it back would.
    m_database.finishInterruptedCommand();
    // No record may ever be written into the copy, whose rows stand at other offsets.
    settleRedo(m_database.paths());
    std::vector<unsigned char> loaded;
    const std::size_t row_size = m_layout.row_size;
    ChangeRecorder* recorder = m_database.recorder();
    std::optional<FileChange> told;
    if (recorder) {
        // The removal is captured from the file before the delete and completed from the new file
        // after it.
        told = removalOf(PosixFile(path(), PosixFile::Mode::Read), m_layout.file, offset, row_size);
    }
    const bool deleted = detail_file::deleteRowAt(
        path(), row_size, offset,
        [&](const unsigned char* row) {
            if (detail_file::rowFilmId(row) == film_id) {
                loaded.insert(loaded.end(), row, row + row_size);
            }
        },
        m_stepHook, &m_index);
    if (!deleted) {
        return false;
    }
    if (told) {
        removalDone(PosixFile(path(), PosixFile::Mode::Read), *told);
        recorder->stored(
            {ChangeSubject{ChangeKind::DeleteRow, film_id, {}, m_layout.list}, {std::move(*told)}});
    }
    rebuildList([&] {
        assignRows(loaded);
        new_row_pending = false;
    });
    m_loaded = std::move(loaded);
    // The rows now match the file, so any confirmed but unsaved edits and a pending row are gone.
    m_unsaved = false;
    return true;
}

std::uint64_t DetailTable::countFileRows() const {
    return detail_file::countFileRows(path(), m_layout.row_size);
}

std::int32_t DetailTable::lastFileRowId() const {
    return detail_file::lastFileRowId(path(), m_layout.row_size, &m_index);
}

std::optional<std::int32_t> DetailTable::nextRowId() const {
    const PosixFile file(path(), PosixFile::Mode::Read);
    // The index is brought up to date with the file before its maxima are read.
    m_index.sync(file);
    // Negative or missing IDs count as 0, so the first ID is 1. The check below keeps largest + 1
    // from overflowing.
    const std::int32_t largest = std::max(m_index.largestId().value_or(0), 0);
    if (largest == std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return largest + 1;
}

std::int32_t DetailTable::largestFilmId() const {
    const PosixFile file(path(), PosixFile::Mode::Read);
    m_index.sync(file);
    // A file whose film IDs are all negative, or which has none, gives 0.
    return std::max(m_index.largestFilmId().value_or(0), 0);
}

}  // namespace ordavo

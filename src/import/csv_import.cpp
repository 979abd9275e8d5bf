/*
 * Imports a CSV file into the database. The file is either the program's own export, with a titled
 * section for the film table and for each detail list, or a plain table of films whose columns are
 * matched by name. analyseImport reads facts about the database and walks the file once without
 * writing, filling an ImportSummary. runImport, under the database lock, walks it again without
 * writing and compares the checksum and every count with that summary; it then derives the first
 * new film id and each table's next row id and walks a third time through a BulkAppend that it
 * commits or rolls back. The Plan carries what the non-writing reading learns, above all each
 * film's place among those imported, to the writing one.
 */
#include "import/csv_import.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "export/text_encoder.h"
#include "film_list/polish_text.h"
#include "import/csv_reader.h"
#include "storage/bulk_append.h"
#include "storage/database.h"
#include "storage/database_lock.h"
#include "storage/file_error.h"
#include "storage/film_record.h"
#include "storage/row_chunks.h"
#include "storage/unicode_text.h"
#include "storage/write_batch.h"
#include "tabs/detail_rows.h"

namespace ordavo {

namespace {

// A single-field line at the very start that marks the program's own export; a section title must
// follow it.
constexpr std::string_view kBanner = "Ordavo - wyeksportowane dane";
// The order of the detail sections in sectionKinds; readFacts also walks it to find a table's row
// size.
constexpr std::array<DetailList, kDetailListCount> kDetailOrder = {
    DetailList::Reviews,   DetailList::Cast,    DetailList::Producers, DetailList::Distributors,
    DetailList::Locations, DetailList::LoansTo, DetailList::LoansFrom,
};
// How many duplicates the summary names.
constexpr std::size_t kDuplicateExamples = 10;
// Progress is told every so many records.
constexpr std::uint64_t kProgressRecords = 512;

std::u16string utf16(std::string_view text) {
    // Text that is not valid UTF-8 becomes empty rather than failing.
    return fromUtf8(text).value_or(std::u16string());
}

std::string inQuotes(std::string_view text) {
    return "„" + std::string(text) + "”";
}

bool isBlank(char16_t unit) {
    // Only space, tab and no-break space are trimmed; line breaks inside a quoted cell stay.
    return unit == u' ' || unit == u'\t' || unit == u'\u00A0';
}

std::u16string_view trimmed(std::u16string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A cell that holds nothing but blanks.
bool emptyCell(std::u16string_view text) {
    return trimmed(text).empty();
}

// The fields that count: trailing empty cells, which spreadsheets add up to the widest line, are
// dropped.
std::size_t usedFields(const CsvRecord& record) {
    std::size_t count = record.fields.size();
    while (count > 0 && emptyCell(record.fields[count - 1])) {
        --count;
    }
    return count;
}

std::optional<std::int32_t> parseNumber(std::u16string_view text) {
    // Only ASCII digits and signs can form a number: any unit above 0x7F rejects the cell at once.
    text = trimmed(text);
    std::string digits;
    for (char16_t unit : text) {
        if (unit > 0x7F) {
            return std::nullopt;
        }
        digits += static_cast<char>(unit);
    }
    // std::from_chars takes a leading minus but not a plus, so the plus is dropped first: " +42 "
    // trims to "+42", becomes "42" and gives 42.
    if (!digits.empty() && digits[0] == '+') {
        digits.erase(0, 1);
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Rejects an empty cell, a value outside int32 and any trailing text: "4 2" stops at the space
    // and gives nullopt.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// Where a column's value goes in a row.
struct Target {
    enum Kind { Skip, Id, FilmId, Text } kind = Skip;
    // Byte offset of the field inside the row; 0 and unused for Id and FilmId, whose places are
    // fixed.
    std::size_t offset = 0;
    std::size_t capacity = 0;                                         // UTF-16 units, NUL included
    std::string header;                                               // as the file names it
    // The maximum means no entry in the summary's cuts, and textValue then counts nothing.
    std::size_t cut_index = std::numeric_limits<std::size_t>::max();  // into the summary's cuts
};

// One section the file may hold.
struct SectionKind {
    std::string_view title;
    DataFile file;
    std::size_t row_size;
    // Its title is matched exactly against a single-field line, without folding.
    const DetailLayout* layout;  // nullptr for the film table
};

Target makeTarget(Target::Kind kind, std::size_t offset = 0, std::size_t capacity = 0) {
    Target target;
    target.kind = kind;
    target.offset = offset;
    target.capacity = capacity;
    return target;
}

std::vector<SectionKind> sectionKinds() {
    std::vector<SectionKind> kinds;
    // The film section comes first; plainHeader relies on it being front().
    kinds.push_back({"Tabela główna - Film", DataFile::Films, kFilmRowSize, nullptr});
    for (DetailList list : kDetailOrder) {
        const DetailLayout& layout = detailLayout(list);
        kinds.push_back({layout.csv_title, layout.file, layout.row_size, &layout});
    }
    return kinds;
}

// The section whose title the record is, or nullptr.
const SectionKind* sectionTitled(const std::vector<SectionKind>& kinds, const CsvRecord& record) {
    // A title line has exactly one used field, after trailing blank cells are dropped.
    if (usedFields(record) != 1) {
        return nullptr;
    }
    const std::u16string_view title = trimmed(record.fields[0]);
    for (const SectionKind& kind : kinds) {
        if (title == utf16(kind.title)) {
            return &kind;
        }
    }
    return nullptr;
}

bool isBanner(const CsvRecord& record) {
    return usedFields(record) == 1 && trimmed(record.fields[0]) == utf16(kBanner);
}

// The key by which films are taken to be the same: title, original title and production year.
std::u16string filmKey(std::u16string_view title, std::u16string_view original,
                       std::u16string_view year) {
    std::u16string key;
    appendFolded(key, trimmed(title));
    // The separator keeps parts apart: title "ab" with original "c" gives a different key from "a"
    // with "bc".
    key += u'\u001F';
    appendFolded(key, trimmed(original));
    key += u'\u001F';
    appendFolded(key, trimmed(year));
    return key;
}

constexpr FilmFieldId kTitle("title");
constexpr FilmFieldId kOriginalTitle("original_title");
constexpr FilmFieldId kYear("production_year");

// What the import needs to know of the database it writes into.
struct DatabaseFacts {
    bool empty = true;                         // every table empty
    std::unordered_set<std::u16string> films;  // keys of the stored films
    // The largest film id stored or named by a stored row: a new film never takes over the rows
    // of a deleted one.
    std::int32_t largest_film_id = 0;
    std::array<std::int32_t, kDataFileCount> largest_row_id{};
};

DatabaseFacts readFacts(const DatabasePaths& paths, bool with_ids) {
    DatabaseFacts facts;
    for (DataFile file : kAllDataFiles) {
        // A missing or zero-length table leaves the database counted as empty.
        if (file == DataFile::Header || !pathExists(paths.file(file))) {
            continue;
        }
        const PosixFile table(paths.file(file), PosixFile::Mode::Read);
        if (table.size() == 0) {
            continue;
        }
        facts.empty = false;
        if (file == DataFile::Films) {
            RowChunks chunks(table, kFilmRowSize);
            forEachRow(chunks, [&](const unsigned char* row, std::uint64_t) {
                const auto text = [row](FilmFieldId field) {
                    return rowText(row, field.info().offset, field.info().capacity);
                };
                facts.films.insert(filmKey(text(kTitle), text(kOriginalTitle), text(kYear)));
                // A film's id is the int32 at the start of its row.
                facts.largest_film_id = std::max(facts.largest_film_id, rowInt32(row, 0));
                return true;
            });
        } else if (with_ids) {
            std::size_t row_size = 0;
            for (DetailList list : kDetailOrder) {
                // Picks the row size of the detail list stored in this file.
                row_size = detailLayout(list).file == file ? detailLayout(list).row_size : row_size;
            }
            std::int32_t& largest = facts.largest_row_id[static_cast<std::size_t>(file)];
            RowChunks chunks(table, row_size);
            forEachRow(chunks, [&](const unsigned char* row, std::uint64_t) {
                largest = std::max(largest, rowInt32(row, kRowIdOffset));
                // Rows may name films no longer stored; their film ids count too, so a new film
                // never inherits them.
                facts.largest_film_id =
                    std::max(facts.largest_film_id, rowInt32(row, kRowFilmIdOffset));
                return true;
            });
        }
    }
    return facts;
}

// What the two readings of the file share: the films the first found, and how ids are issued.
struct Plan {
    ImportMode mode = ImportMode::Restore;
    DuplicateFilms duplicates = DuplicateFilms::Skip;
    const DatabaseFacts* facts = nullptr;
    // By the id the file gives a film: the film's place among those imported, or kSkipped.
    std::unordered_map<std::int32_t, std::int64_t> films;
    std::int32_t largest_file_id = 0;
    // The largest film id that a row kept in Restore names: the counter goes past it too, so
    // that no new film takes over the rows of a film deleted before the export.
    std::int32_t largest_row_film_id = 0;
    // Only while writing: new film ids follow this one; new row IDs per table.
    std::int32_t film_id_base = 0;
    std::array<std::int32_t, kDataFileCount> next_row_id{};
};
// Marks a film left out as a duplicate; its detail rows are left out too.
constexpr std::int64_t kSkipped = -1;

// One reading of the file: checks every line, fills the summary and, given an appender, writes.
class Walk {
public:
    // Only one of these readings may write: `out` is null for every other reading, and
    // `first_reading` lets one reading fill the plan and the summary's lists.
    Walk(Plan& plan, ImportSummary& summary, BulkAppend* out, bool first_reading)
        : m_plan(plan),
          m_summary(summary),
          m_out(out),
          m_first(first_reading),
          m_kinds(sectionKinds()),
          m_film(zeroFilmRecord()) {}

    // False when `progress` cancelled it.
    bool run(CsvReader& reader, std::uint64_t total, const ImportProgress* progress) {
        CsvRecord record;
        std::uint64_t records = 0;
        while (reader.next(record)) {
            // The callback runs every 512 records, and once more at the end; its false cancels the
            // reading.
            if (++records % kProgressRecords == 0 && progress != nullptr &&
                !(*progress)(reader.bytesRead(), total)) {
                return false;
            }
            take(record);
        }
        // Still at Start after the last record means the file had no records at all.
        if (m_state == State::Start) {
            throw CsvError(1, 0, "plik nie zawiera żadnych danych");
        }
        // A title as the last line leaves the reader waiting for the header.
        if (m_state == State::Header) {
            throw CsvError(m_titleLine, 0,
                           "po tytule sekcji " + inQuotes(m_section->title) +
                               " brak wiersza nagłówka z nazwami kolumn");
        }
        if (progress != nullptr && !(*progress)(reader.bytesRead(), total)) {
            return false;
        }
        return true;
    }

private:
    enum class State { Start, Title, Header, Rows };

    void take(const CsvRecord& record) {
        const SectionKind* titled = sectionTitled(m_kinds, record);
        switch (m_state) {
            case State::Start:
                // After the banner only a section title or blank lines may follow.
                if (isBanner(record)) {
                    m_summary.own_export = true;
                    m_state = State::Title;
                } else if (titled != nullptr) {
                    m_summary.own_export = true;
                    startSection(*titled, record);
                } else {
                    // Anything else on the first line is read as the header of a plain film table.
                    plainHeader(record);
                }
                return;
            case State::Title:
                if (titled == nullptr) {
                    // Blank lines between the banner and the first title are allowed.
                    if (record.blank()) {
                        return;
                    }
                    throw CsvError(record.line, 1,
                                   "nieznany tytuł sekcji " +
                                       inQuotes(toUtf8(trimmed(record.fields[0]))) +
                                       " (oczekiwano np. „Tabela główna - Film”)");
                }
                startSection(*titled, record);
                return;
            case State::Header:
                // A title right after a title means the first section had no header line.
                if (titled != nullptr) {
                    throw CsvError(record.line, 1,
                                   "sekcja " + inQuotes(m_section->title) +
                                       " nie ma wiersza nagłówka z nazwami kolumn");
                }
                exportHeader(record);
                return;
            case State::Rows:
                // Only the program's own export can switch sections; in a plain table a title-like
                // line is read as data.
                if (m_summary.own_export && titled != nullptr) {
                    startSection(*titled, record);
                } else if (m_summary.own_export && usedFields(record) == 1 &&
                           m_targets.size() > 1 && !parseNumber(record.fields[0])) {
                    throw CsvError(record.line, 1,
                                   "nieznany tytuł sekcji " +
                                       inQuotes(toUtf8(trimmed(record.fields[0]))) +
                                       " albo wiersz danych z jednym polem");
                } else if (!record.blank()) {
                    dataLine(record);
                }
                return;
        }
    }

    void startSection(const SectionKind& kind, const CsvRecord& record) {
        // Each section may appear once.
        if (std::find(m_seen.begin(), m_seen.end(), &kind) != m_seen.end()) {
            throw CsvError(record.line, 1,
                           "sekcja " + inQuotes(kind.title) + " występuje w pliku drugi raz");
        }
        // Rows name films by file id, so the film section must come before every detail section.
        if (kind.layout == nullptr && !m_seen.empty()) {
            throw CsvError(record.line, 1,
                           "sekcja " + inQuotes(kind.title) +
                               " musi być pierwszą sekcją pliku, przed wierszami tabel "
                               "szczegółowych");
        }
        m_seen.push_back(&kind);
        m_section = &kind;
        // Row keys are unique per section, so each new section starts an empty set.
        m_rowKeys.clear();
        m_titleLine = record.line;
        m_state = State::Header;
        if (kind.layout != nullptr) {
            // The Table lives in the summary; m_table is used only until the next section replaces
            // it.
            m_table = &m_summary.details.emplace_back();
            m_table->file = kind.file;
            m_table->title = kind.title;
        } else {
            m_table = &m_summary.films;
        }
    }

    void addTarget(std::vector<Target>& targets, std::u16string_view name, Target target,
                   const CsvRecord& record, std::size_t column) {
        // Skip columns never clash; any two ID columns do, since both have offset 0.
        for (const Target& other : targets) {
            if (other.kind != Target::Skip && other.kind == target.kind &&
                other.offset == target.offset) {
                throw CsvError(record.line, column,
                               "kolumna " + inQuotes(toUtf8(name)) + " powtarza kolumnę " +
                                   inQuotes(other.header));
            }
        }
        target.header = toUtf8(trimmed(name));
        targets.push_back(std::move(target));
    }

    // The line of column names under a section's title.
    void exportHeader(const CsvRecord& record) {
        const std::size_t count = usedFields(record);
        std::vector<Target> targets;
        for (std::size_t i = 0; i < count; ++i) {
            const std::u16string_view name = trimmed(record.fields[i]);
            const std::optional<Target> target = sectionColumn(*m_section, name);
            if (!target) {
                throw CsvError(record.line, i + 1,
                               "sekcja " + inQuotes(m_section->title) + " nie ma kolumny " +
                                   inQuotes(toUtf8(name)));
            }
            addTarget(targets, name, *target, record, i + 1);
        }
        const auto has = [&](Target::Kind kind) {
            return std::any_of(targets.begin(), targets.end(),
                               [kind](const Target& t) { return t.kind == kind; });
        };
        // Detail rows cannot be written without their own ID and their film's ID.
        if (m_section->layout != nullptr && (!has(Target::Id) || !has(Target::FilmId))) {
            throw CsvError(record.line, 0,
                           "nagłówek sekcji " + inQuotes(m_section->title) +
                               " musi mieć kolumny „ID” i „IDPDB”");
        }
        useTargets(std::move(targets));
    }

    static std::optional<Target> sectionColumn(const SectionKind& kind, std::u16string_view name) {
        // "ID" names the row id in every section.
        if (name == u"ID") {
            return makeTarget(Target::Id);
        }
        if (kind.layout == nullptr) {
            for (const FilmFieldInfo& field : kFilmFields) {
                if (name == trimmed(utf16(field.csv_header))) {
                    return makeTarget(Target::Text, field.offset, field.capacity);
                }
            }
            return std::nullopt;
        }
        // IDPDB exists only in detail sections and names the row's film.
        if (name == u"IDPDB") {
            return makeTarget(Target::FilmId);
        }
        for (const DetailField& field : kind.layout->fields) {
            if (name == trimmed(utf16(field.csv_header))) {
                return makeTarget(Target::Text, field.offset, field.width);
            }
        }
        return std::nullopt;
    }

    // The header of a plain table of films: the export's column names, or the form's labels.
    void plainHeader(const CsvRecord& record) {
        // A plain table is read as the film section, so later titles or a repeated header are
        // refused.
        startSection(m_kinds.front(), record);
        std::multimap<std::u16string, std::size_t> names;  // folded name to field index
        for (std::size_t i = 0; i < kFilmFields.size(); ++i) {
            const FilmFieldInfo& field = kFilmFields[i];
            // Each field is known by its export header, its label, its search label and its
            // group-prefixed label, all folded.
            std::vector<std::u16string> own = {foldForMatch(trimmed(utf16(field.csv_header))),
                                               foldForMatch(utf16(field.label))};
            if (field.searchable()) {
                own.push_back(foldForMatch(utf16(field.search_label)));
            }
            if (!field.group.empty()) {
                own.push_back(foldForMatch(
                    utf16(std::string(field.group) + " - " + std::string(field.label))));
            }
            // Duplicates within one field are dropped, so a field whose label equals its header is
            // not ambiguous with itself.
            std::sort(own.begin(), own.end());
            own.erase(std::unique(own.begin(), own.end()), own.end());
            for (std::u16string& name : own) {
                names.emplace(std::move(name), i);
            }
        }
        const std::size_t count = usedFields(record);
        std::vector<Target> targets;
        std::size_t known = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::u16string_view name = trimmed(record.fields[i]);
            const std::u16string folded = foldForMatch(name);
            // A folded "id" is the film id, whatever its case.
            if (folded == u"id") {
                addTarget(targets, name, makeTarget(Target::Id), record, i + 1);
                ++known;
                continue;
            }
            const auto [first, last] = names.equal_range(folded);
            // Used only when the name matches exactly one field; a name shared by several fields
            // is skipped like an unknown one.
            if (first != last && std::next(first) == last) {
                const FilmFieldInfo& field = kFilmFields[first->second];
                addTarget(targets, name, makeTarget(Target::Text, field.offset, field.capacity),
                          record, i + 1);
                ++known;
                continue;
            }
            std::string note = name.empty() ? "(bez nazwy, kolumna " + std::to_string(i + 1) + ")"
                                            : inQuotes(toUtf8(name));
            if (first != last) {
                note += " (pasuje do kilku pól)";
            }
            // The second reading would list each unknown column again.
            if (m_first) {
                m_summary.unknown_columns.push_back(note);
            }
            targets.push_back(makeTarget(Target::Skip));
        }
        // With no known column the first line is neither the start of an export nor a film table
        // header, so the file is refused.
        if (known == 0) {
            throw CsvError(record.line, 0,
                           "pierwszy wiersz nie jest ani początkiem eksportu programu, ani "
                           "nagłówkiem tabeli filmów: żadna kolumna nie ma znanej nazwy");
        }
        useTargets(std::move(targets));
    }

    void useTargets(std::vector<Target> targets) {
        for (Target& target : targets) {
            if (target.kind == Target::Text) {
                const std::string where =
                    "sekcja " + inQuotes(m_section->title) + ", kolumna " + inQuotes(target.header);
                // One cut entry per section and column, keyed by the text shown in the summary.
                auto found = std::find_if(m_summary.cuts.begin(), m_summary.cuts.end(),
                                          [&](const auto& cut) { return cut.where == where; });
                // Only the first reading adds entries; a later reading starts with empty cuts, so
                // its index equals their size and textValue counts nothing.
                if (found == m_summary.cuts.end() && m_first) {
                    m_summary.cuts.push_back({where, 0, 0});
                    found = m_summary.cuts.end() - 1;
                }
                target.cut_index = static_cast<std::size_t>(found - m_summary.cuts.begin());
            }
        }
        m_targets = std::move(targets);
        m_state = State::Rows;
    }

    // The value of one cell for a text field, cut to the field as typing cuts it.
    std::u16string_view textValue(const CsvRecord& record, std::size_t column,
                                  const Target& target) {
        const std::u16string& value = record.fields[column];
        // Stored texts end at a NUL, so a NUL inside a value would cut it silently.
        if (value.find(u'\0') != std::u16string::npos) {
            throw CsvError(record.line, column + 1,
                           "wartość w kolumnie " + inQuotes(target.header) + " zawiera znak NUL");
        }
        const std::u16string_view kept = cutToCapacity(value, target.capacity);
        // Counts values that were shortened, remembering the line of the first.
        if (kept.size() < value.size() && m_first && target.cut_index < m_summary.cuts.size()) {
            ImportSummary::Cut& cut = m_summary.cuts[target.cut_index];
            if (cut.count++ == 0) {
                cut.first_line = record.line;
            }
        }
        return kept;
    }

    std::optional<std::int32_t> numberValue(const CsvRecord& record, std::size_t column,
                                            const Target& target, bool required) {
        const std::u16string& value = record.fields[column];
        // An empty optional cell gives nullopt; a required one goes on to fail as not a number.
        if (emptyCell(value) && !required) {
            return std::nullopt;
        }
        const std::optional<std::int32_t> number = parseNumber(value);
        if (!number) {
            throw CsvError(record.line, column + 1,
                           "w kolumnie " + inQuotes(target.header) + " jest " +
                               inQuotes(toUtf8(value)) +
                               " zamiast liczby całkowitej (od -2147483648 do 2147483647)");
        }
        return number;
    }

    void checkWidth(const CsvRecord& record) const {
        const std::size_t used = usedFields(record);
        // Extra used fields are always an error. Fewer raw fields are an error only in the
        // program's own export; a plain table may end lines early.
        if (used > m_targets.size() ||
            (m_summary.own_export && record.fields.size() < m_targets.size())) {
            const std::size_t count =
                record.fields.size() < m_targets.size() ? record.fields.size() : used;
            throw CsvError(record.line, 0,
                           "liczba pól w wierszu: " + std::to_string(count) +
                               ", a w nagłówku sekcji " + inQuotes(m_section->title) + ": " +
                               std::to_string(m_targets.size()));
        }
    }

    void dataLine(const CsvRecord& record) {
        checkWidth(record);
        // Every data line counts, whether imported or skipped.
        ++m_table->in_file;
        if (m_section->layout == nullptr) {
            filmLine(record);
        } else {
            detailLine(record);
        }
    }

    void filmLine(const CsvRecord& record) {
        // Each line starts from a zeroed record, so columns the line lacks stay empty.
        std::memset(static_cast<void*>(&m_film), 0, sizeof m_film);
        std::optional<std::int32_t> id;
        std::size_t id_column = 1;
        // Plain-table lines may be shorter than the header.
        const std::size_t columns = std::min(record.fields.size(), m_targets.size());
        for (std::size_t i = 0; i < columns; ++i) {
            const Target& target = m_targets[i];
            if (target.kind == Target::Id) {
                id = numberValue(record, i, target, false);
                id_column = i + 1;
            } else if (target.kind == Target::Text) {
                storeText(reinterpret_cast<char16_t*>(reinterpret_cast<unsigned char*>(&m_film) +
                                                      target.offset),
                          target.capacity, textValue(record, i, target));
            }
        }
        const bool restore = m_plan.mode == ImportMode::Restore;
        // Restore keeps file ids, which must be positive.
        if (id && restore && *id <= 0) {
            throw CsvError(record.line, id_column,
                           "film ma identyfikator " + std::to_string(*id) +
                               ", a odtworzenie kopii przyjmuje tylko dodatnie; zaimportuj plik "
                               "w trybie dołączania, który nadaje filmom nowe identyfikatory");
        }
        const std::u16string key =
            filmKey(fieldText(m_film, kTitle.info()), fieldText(m_film, kOriginalTitle.info()),
                    fieldText(m_film, kYear.info()));
        // Only stored films count as duplicates, not earlier films of the same file.
        const bool duplicate = m_plan.facts->films.count(key) != 0;
        const bool imported = !duplicate || m_plan.duplicates == DuplicateFilms::Keep;
        if (duplicate && m_first) {
            if (m_summary.duplicate_examples.size() < kDuplicateExamples) {
                std::string example = inQuotes(toUtf8(fieldText(m_film, kTitle.info())));
                const std::u16string_view year = trimmed(fieldText(m_film, kYear.info()));
                if (!year.empty()) {
                    example += " (" + toUtf8(year) + ")";
                }
                m_summary.duplicate_examples.push_back(example + ", wiersz " +
                                                       std::to_string(record.line));
            }
            ++m_summary.duplicate_films;
        }
        // The film's place among those imported, counted from 0.
        const std::int64_t place =
            imported ? static_cast<std::int64_t>(m_table->imported) : kSkipped;
        if (id && m_first) {
            // A file id may name only one film; a missing id is never mapped.
            if (!m_plan.films.emplace(*id, place).second) {
                throw CsvError(
                    record.line, id_column,
                    "identyfikator filmu " + std::to_string(*id) + " występuje w pliku drugi raz");
            }
            m_plan.largest_file_id = std::max(m_plan.largest_file_id, *id);
        }
        if (!imported) {
            return;
        }
        ++m_table->imported;
        if (m_out != nullptr) {
            // Restore keeps the file's id. Any other film gets base+1, base+2 and so on in file
            // order, matching the count runImport reserves.
            if (restore && id) {
                m_film.id = *id;
            } else {
                m_film.id = m_plan.film_id_base + static_cast<std::int32_t>(++m_newFilms);
            }
            m_out->append(DataFile::Films, &m_film, sizeof m_film);
        }
    }

    void detailLine(const CsvRecord& record) {
        m_row.assign(m_section->row_size, 0);
        std::int32_t row_id = 0;
        std::int32_t film_id = 0;
        std::size_t id_column = 1;
        for (std::size_t i = 0; i < m_targets.size(); ++i) {
            const Target& target = m_targets[i];
            if (target.kind == Target::Id) {
                // Both ids are required, so the dereference has a value.
                row_id = *numberValue(record, i, target, true);
                id_column = i + 1;
            } else if (target.kind == Target::FilmId) {
                film_id = *numberValue(record, i, target, true);
            } else if (target.kind == Target::Text) {
                storeText(reinterpret_cast<char16_t*>(m_row.data() + target.offset),
                          target.capacity, textValue(record, i, target));
            }
        }
        const auto film = m_plan.films.find(film_id);
        const bool append = m_plan.mode == ImportMode::Append;
        // A row of a film the file does not hold is kept as-is in Restore and dropped in Append.
        if (film == m_plan.films.end()) {
            ++m_table->without_film;
            if (append) {
                return;
            }
        } else if (film->second == kSkipped) {
            ++m_table->of_skipped;
            return;
        }
        ++m_table->imported;
        // Only the first reading of a Restore checks keys; Append gives new IDs, so repeated keys
        // cannot clash there.
        if (m_first && !append) {
            m_plan.largest_row_film_id = std::max(m_plan.largest_row_film_id, film_id);
            // The program finds a film's row by its ID and film: two rows alike would overwrite
            // each other at the next save.
            const std::uint64_t key =
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row_id)) << 32) |
                static_cast<std::uint32_t>(film_id);
            if (!m_rowKeys.insert(key).second) {
                throw CsvError(record.line, id_column,
                               "wiersz o ID " + std::to_string(row_id) + " filmu " +
                                   std::to_string(film_id) + " występuje w sekcji " +
                                   inQuotes(m_section->title) +
                                   " drugi raz; zaimportuj plik w trybie dołączania, który nadaje "
                                   "wierszom nowe ID");
            }
        }
        if (m_out == nullptr) {
            return;
        }
        // Append renumbers the row and points it at the film's new id. With base 100, the film at
        // place 2 was written as 103 by filmLine, and its rows get 100 + 2 + 1 = 103 too.
        if (append) {
            std::int32_t& next = m_plan.next_row_id[static_cast<std::size_t>(m_section->file)];
            row_id = next++;
            film_id = m_plan.film_id_base + static_cast<std::int32_t>(film->second + 1);
        }
        // The ids go in last, over anything a text column stored there.
        std::memcpy(m_row.data() + kRowIdOffset, &row_id, sizeof row_id);
        std::memcpy(m_row.data() + kRowFilmIdOffset, &film_id, sizeof film_id);
        m_out->append(m_section->file, m_row.data(), m_row.size());
    }

    Plan& m_plan;
    ImportSummary& m_summary;
    BulkAppend* m_out;
    bool m_first;
    std::vector<SectionKind> m_kinds;
    State m_state = State::Start;
    const SectionKind* m_section = nullptr;
    std::vector<const SectionKind*> m_seen;
    std::uint64_t m_titleLine = 0;
    ImportSummary::Table* m_table = nullptr;
    std::vector<Target> m_targets;
    FilmRecord m_film;
    std::vector<unsigned char> m_row;
    std::unordered_set<std::uint64_t> m_rowKeys;  // ID and film of the section's rows (restore)
    std::uint64_t m_newFilms = 0;
};

std::string failureHead(const std::filesystem::path& file) {
    return "Import z pliku " + inQuotes(file.native()) + " nie powiódł się: ";
}
constexpr std::string_view kUnchanged = " Baza danych nie została zmieniona.";

std::string csvMessage(const std::filesystem::path& file, const CsvError& error) {
    std::string where = "wiersz " + std::to_string(error.line());
    // Column 0 means the whole line.
    if (error.column() != 0) {
        where += ", kolumna " + std::to_string(error.column());
    }
    return failureHead(file) + where + ": " + error.what() + "." + std::string(kUnchanged);
}

std::string resolvedCharset(const ImportOptions& options) {
    // An empty charset means the locale's own.
    return options.charset.empty() ? localeCharset() : options.charset;
}

// Reads the file once through a Walk; false when cancelled.
bool walkFile(const std::filesystem::path& file, const ImportOptions& options, Plan& plan,
              ImportSummary& summary, BulkAppend* out, bool first, const ImportProgress* progress) {
    PosixFile input(file, PosixFile::Mode::Read);
    const std::uint64_t total = input.size();
    std::uint64_t offset = 0;
    // Reads the file in order, each call continuing where the last ended.
    const auto source = [&input, &offset](char* data, std::size_t size) {
        const std::size_t got = input.readAt(data, size, offset);
        offset += got;
        return got;
    };
    const std::string charset = resolvedCharset(options);
    std::optional<CsvReader> reader;
    try {
        reader.emplace(source, charset);
    } catch (const std::invalid_argument&) {
        throw ImportError("Nieznane kodowanie znaków " + inQuotes(charset) + "." +
                          std::string(kUnchanged));
    }
    summary.charset = charset;
    try {
        summary.separator = reader->separator();
        Walk walk(plan, summary, out, first);
        if (!walk.run(*reader, total, progress)) {
            return false;
        }
    } catch (const CsvError& error) {
        // Parse errors become messages naming line and column, ending with the note that nothing
        // changed.
        throw ImportError(csvMessage(file, error));
    }
    // Set only after a complete reading; a cancelled one returns before it.
    summary.checksum = reader->checksum();
    return true;
}

ImportMode resolvedMode(const ImportOptions& options, const DatabaseFacts& facts,
                        const std::filesystem::path& file) {
    // Restore keeps file ids, which could clash with stored rows, so it needs an empty database.
    if (options.mode == ImportMode::Restore && !facts.empty) {
        throw ImportError(failureHead(file) +
                          "odtworzenie kopii wymaga pustej bazy danych, a ta zawiera już wiersze. "
                          "Wybierz dołączenie do bazy albo pusty folder." +
                          std::string(kUnchanged));
    }
    if (options.mode == ImportMode::Automatic) {
        // Automatic restores into an empty database and appends to any other.
        return facts.empty ? ImportMode::Restore : ImportMode::Append;
    }
    return options.mode;
}

// Whether two readings of a file would write the same: the mode and every count.
bool sameOutcome(const ImportSummary& a, const ImportSummary& b) {
    // Counts only; changed file content is caught by the checksum compared separately.
    const auto same = [](const ImportSummary::Table& x, const ImportSummary::Table& y) {
        return x.file == y.file && x.in_file == y.in_file && x.imported == y.imported &&
               x.without_film == y.without_film && x.of_skipped == y.of_skipped;
    };
    return a.mode == b.mode && a.duplicate_films == b.duplicate_films && same(a.films, b.films) &&
           a.details.size() == b.details.size() &&
           std::equal(a.details.begin(), a.details.end(), b.details.begin(), same);
}

ImportSummary freshSummary(ImportMode mode, const ImportOptions& options) {
    ImportSummary summary;
    summary.mode = mode;
    summary.duplicates = options.duplicates;
    return summary;
}

}  // namespace

bool ImportSummary::writesNothing() const {
    return films.imported == 0 &&
           std::all_of(details.begin(), details.end(),
                       [](const Table& table) { return table.imported == 0; });
}

std::string ImportSummary::describe() const {
    std::string text;
    const auto line = [&text](const std::string& fact) { text += fact + "\n"; };
    // Any separator other than semicolon or tab is named as comma.
    const std::string separator_name = separator == u';'    ? "średnik"
                                       : separator == u'\t' ? "tabulator"
                                                            : "przecinek";
    line(std::string(own_export ? "Plik: eksport programu Ordavo" : "Plik: tabela filmów") +
         ", kodowanie " + charset + ", separator pól: " + separator_name + ".");
    line(mode == ImportMode::Restore
             ? "Tryb: odtworzenie kopii (identyfikatory filmów i wierszy jak w pliku)."
             : "Tryb: dołączenie do bazy (nowe identyfikatory filmów i wierszy).");
    line("Filmy – w pliku: " + std::to_string(films.in_file) +
         ", do zaimportowania: " + std::to_string(films.imported) + ".");
    if (duplicate_films > 0) {
        std::string fact =
            "Filmy podobne do zapisanych w bazie (ten sam tytuł, tytuł oryginalny "
            "i rok produkcji): " +
            std::to_string(duplicate_films) +
            (duplicates == DuplicateFilms::Skip ? ", pominięte" : ", importowane mimo to");
        for (std::size_t i = 0; i < duplicate_examples.size(); ++i) {
            fact += (i == 0 ? ": " : "; ") + duplicate_examples[i];
        }
        // An ellipsis ends the list when there were more duplicates than the 10 examples.
        line(fact + (duplicate_examples.size() < duplicate_films ? "; …" : "."));
    }
    for (const Table& table : details) {
        std::string fact = std::string(table.title) +
                           " – wiersze w pliku: " + std::to_string(table.in_file) +
                           ", do zaimportowania: " + std::to_string(table.imported);
        if (table.without_film > 0) {
            fact +=
                "; wiersze filmów, których nie ma w pliku: " + std::to_string(table.without_film) +
                (mode == ImportMode::Restore ? " (zachowane jak w pliku)" : " (pominięte)");
        }
        if (table.of_skipped > 0) {
            fact += "; wiersze pominiętych filmów: " + std::to_string(table.of_skipped);
        }
        line(fact + ".");
    }
    if (!unknown_columns.empty()) {
        std::string fact = "Nieznane kolumny (pominięte): ";
        for (std::size_t i = 0; i < unknown_columns.size(); ++i) {
            fact += (i == 0 ? "" : ", ") + unknown_columns[i];
        }
        line(fact + ".");
    }
    std::uint64_t cut_total = 0;
    std::string cut_places;
    for (const Cut& cut : cuts) {
        // Columns with no cut value are left out of the list.
        if (cut.count == 0) {
            continue;
        }
        cut_total += cut.count;
        cut_places += "\n  " + cut.where + ": " + std::to_string(cut.count) +
                      " (pierwsza w wierszu " + std::to_string(cut.first_line) + ")";
    }
    if (cut_total > 0) {
        line("Wartości dłuższe niż pole, przycięte jak przy wpisywaniu: " +
             std::to_string(cut_total) + cut_places);
    }
    return text;
}

ImportSummary analyseImport(const DatabasePaths& database, const std::filesystem::path& file,
                            const ImportOptions& options) {
    // A journal left by an interrupted bulk append means the tables may hold half an import, so
    // the analysis refuses to count against them.
    if (pathExists(database.database_folder / std::string(kBulkAppendJournalName))) {
        throw ImportError(failureHead(file) +
                          "w bazie danych jest poprzedni import przerwany w trakcie (plik " +
                          std::string(kBulkAppendJournalName) +
                          "); zostanie cofnięty przy otwarciu bazy w programie albo przy imporcie "
                          "bez --dry-run." +
                          std::string(kUnchanged));
    }
    const DatabaseFacts facts = readFacts(database, false);
    Plan plan;
    plan.mode = resolvedMode(options, facts, file);
    plan.duplicates = options.duplicates;
    plan.facts = &facts;
    ImportSummary summary = freshSummary(plan.mode, options);
    // Analysis writes nothing and cannot be cancelled.
    walkFile(file, options, plan, summary, nullptr, true, nullptr);
    return summary;
}

ImportSummary runImport(Database& database, const std::filesystem::path& file,
                        const ImportOptions& options, const ImportSummary& analysed,
                        const ImportProgress& progress, bool& completed) {
    completed = false;
    const DatabasePaths& paths = database.paths();
    const DatabaseLock lock(paths);
    if (const WriteRefusal refusal = database.writeRefusal(); refusal != WriteRefusal::None) {
        throw ImportError(failureHead(file) + database.writeRefusalMessage(refusal) +
                          std::string(kUnchanged));
    }
    // Interrupted work is finished before the facts are read, so they describe the settled tables.
    database.finishInterruptedCommand();
    settleRedo(paths);
    const auto forgetAll = [&database] {
        for (DataFile each : kAllDataFiles) {
            database.keeper(each).forget();
        }
    };

    const DatabaseFacts facts = readFacts(paths, true);
    Plan plan;
    plan.mode = resolvedMode(options, facts, file);
    plan.duplicates = options.duplicates;
    plan.facts = &facts;
    // The films and the numbers again, now under the lock: the import does what the user agreed
    // to or nothing. Each reading takes half of the progress.
    const ImportProgress first_half = [&progress](std::uint64_t done, std::uint64_t total) {
        return progress(done / 2, total);
    };
    const ImportProgress second_half = [&progress](std::uint64_t done, std::uint64_t total) {
        return progress(total / 2 + done / 2, total);
    };
    ImportSummary first = freshSummary(plan.mode, options);
    if (!walkFile(file, options, plan, first, nullptr, true, &first_half)) {
        return first;
    }
    // The file changed since the summary the user saw.
    if (first.checksum != analysed.checksum) {
        throw ImportError(failureHead(file) +
                          "plik zmienił się od chwili, gdy został sprawdzony. Rozpocznij import "
                          "jeszcze raz." +
                          std::string(kUnchanged));
    }
    // Same file, different counts: the database changed since the analysis.
    if (!sameOutcome(first, analysed)) {
        throw ImportError(failureHead(file) +
                          "baza danych zmieniła się od chwili, gdy plik został sprawdzony (inny "
                          "program dopisał do niej filmy albo przerwany import został cofnięty), "
                          "więc podsumowanie jest nieaktualne. Rozpocznij import jeszcze raz." +
                          std::string(kUnchanged));
    }

    BulkAppend out(paths);
    const DatabaseHeader header = out.headerBefore();
    // New ids go past the header's counter and every id taken already. In Restore that is the
    // file's largest film id and the largest film a kept row names; in Append, the stored films
    // and rows.
    const std::int64_t base =
        plan.mode == ImportMode::Restore
            ? std::max<std::int64_t>(
                  {header.last_id, plan.largest_file_id, plan.largest_row_film_id, 0})
            : std::max<std::int64_t>({header.last_id, facts.largest_film_id, 0});
    // In Restore only imported films without a file id need new ids: all imported ones minus those
    // mapped to a place.
    const std::uint64_t new_films =
        plan.mode == ImportMode::Restore
            ? first.films.imported - static_cast<std::uint64_t>(std::count_if(
                                         plan.films.begin(), plan.films.end(),
                                         [](const auto& film) { return film.second != kSkipped; }))
            : first.films.imported;
    // Ids are int32; checked before anything is written.
    if (base + static_cast<std::int64_t>(new_films) > std::numeric_limits<std::int32_t>::max()) {
        throw ImportError(failureHead(file) +
                          "nowym filmom z pliku zabrakłoby identyfikatorów (największy możliwy "
                          "to 2147483647): w pliku lub w bazie są za duże identyfikatory filmów." +
                          std::string(kUnchanged));
    }
    plan.film_id_base = static_cast<std::int32_t>(base);
    for (const ImportSummary::Table& table : first.details) {
        const std::size_t index = static_cast<std::size_t>(table.file);
        // Row ids go on after the largest stored one, starting at 1 in an empty table.
        const std::int64_t next = std::max(facts.largest_row_id[index], 0) + std::int64_t{1};
        // Only Append issues row ids; Restore keeps those of the file.
        if (plan.mode == ImportMode::Append &&
            next + static_cast<std::int64_t>(table.imported) - 1 >
                std::numeric_limits<std::int32_t>::max()) {
            throw ImportError(failureHead(file) + "w tabeli " + std::string(table.title) +
                              " zabrakło identyfikatorów wierszy." + std::string(kUnchanged));
        }
        plan.next_row_id[index] = static_cast<std::int32_t>(next);
    }

    // Taken back, the tables hold what they held before: what records this program's writes
    // learns their new stamps, so that changes made before the import can still be taken back.
    const auto tellTakenBack = [&] {
        ChangeRecorder* recorder = database.recorder();
        // Nothing to tell without a recorder or when nothing was rolled back.
        if (!recorder || !out.rolledBack()) {
            return;
        }
        for (DataFile each : kAllDataFiles) {
            if (each != DataFile::Header) {
                recorder->writeUndone(each, out.stampBefore(each),
                                      stampOf(PosixFile(paths.file(each), PosixFile::Mode::Read)));
            }
        }
    };
    ImportSummary written = freshSummary(plan.mode, options);
    try {
        if (!walkFile(file, options, plan, written, &out, false, &second_half)) {
            // A cancelled writing reading undoes every append.
            out.rollBack();
            tellTakenBack();
            forgetAll();
            return written;
        }
        // The file changed between the two readings under the lock.
        if (written.checksum != analysed.checksum) {
            throw ImportError(failureHead(file) +
                              "plik zmienił się w czasie importu. Rozpocznij import jeszcze raz." +
                              std::string(kUnchanged));
        }
        const std::int64_t last = base + static_cast<std::int64_t>(new_films);
        // The header's counter moves only when it changes and stays positive.
        if (last != header.last_id && last > 0) {
            out.setLastFilmId(static_cast<std::int32_t>(last));
        }
        out.commit();
    } catch (...) {
        try {
            // The original exception is rethrown; a failure of the rollback itself is swallowed.
            out.rollBack();  // done already when the commit failed
            tellTakenBack();
        } catch (const FileError&) {
            // The first failure is the one to tell; the journal finishes the rollback later.
        }
        forgetAll();
        throw;
    }
    forgetAll();
    // The second reading counts nothing the first did not; what it wrote is what was found.
    first.films.imported = written.films.imported;
    completed = true;
    return first;
}

}  // namespace ordavo

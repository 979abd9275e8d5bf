/*
 * Models the database folder as an in-memory image and replays a seeded random stream of window
 * commands against it, so a crash test can say what the files must hold. A DatabaseImage holds the
 * header bytes, each table split into rows, and the cover files as size-and-hash pairs. A Session
 * mirrors the window: the current film offset, the edit buffer, each detail list's rows and the
 * undo and redo history. planOperation draws a command from the seed, the index, the image and the
 * session; applyOperation changes the image and session as that command would and returns the
 * states before and after it. readImage loads a real folder, and checkEqual, checkCutShort,
 * tornRows and checkInvariants compare it with that expectation after a clean finish or a kill.
 */
#include "crash_model.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <utility>

#include "storage/text_field.h"
#include "storage/unicode_text.h"
#include "storage/write_batch.h"
#include "tabs/detail_rows.h"

namespace ordavo::crash {

namespace {

namespace fs = std::filesystem;

// The header holds 36 bytes: the version text fills the first 32 bytes as 16 UTF-16 units, and
// bytes 32 to 35 hold the last issued id.
constexpr std::size_t kHeaderBytes = 36;
constexpr std::size_t kFilmRow = kFilmRowSize;

// A small, fast generator whose sequence is the same on every build (unlike the standard
// distributions), so that the driver and the supervisor draw the same numbers.
class Random {
public:
    // Seed and index are mixed, so each operation index draws its own stream from one run seed;
    // the first output is thrown away.
    Random(std::uint64_t seed, std::uint64_t index)
        : m_state(seed * 0x9E3779B97F4A7C15ull ^ (index + 0x632BE59BD9B4E019ull)) {
        next();
    }
    // Each call advances the state by a fixed odd step and scrambles a copy with shifts and
    // multiplications; unsigned overflow wraps, which is defined.
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Returns a value in [0, n); n == 0 yields 0 rather than dividing by zero, which lets callers
    // pass an empty count.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    // True for p out of every 100 draws: for p = 60, draws 0 to 59 give true.
    bool percent(int p) { return below(100) < static_cast<std::size_t>(p); }

private:
    std::uint64_t m_state;
};

// The stream opens at the end, so tellg gives the file size; a failed open or a short read throws.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return bytes;
}

// The file is truncated first; a failed open or a failed write throws.
void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// A trailing partial row is kept at its own length, which is how a torn append shows up: 250 bytes
// with row_size 100 become rows of 100, 100 and 50 bytes. Empty input gives no rows.
Rows splitRows(const Bytes& bytes, std::size_t row_size) {
    Rows rows;
    for (std::size_t offset = 0; offset < bytes.size(); offset += row_size) {
        const std::size_t n = std::min(row_size, bytes.size() - offset);
        rows.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                          bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
    }
    return rows;
}

// Rows are concatenated as they are, so a partial row is written back short, without padding.
Bytes joinRows(const Rows& rows) {
    Bytes bytes;
    for (const Bytes& row : rows) {
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

// The record's raw bytes are taken as the film table's row, so its size is the film row size.
Bytes filmBytes(const FilmRecord& film) {
    const auto* data = reinterpret_cast<const unsigned char*>(&film);
    return Bytes(data, data + sizeof film);
}

// Starts from zeroFilmRecord, so the part of the record that a short row does not reach keeps what
// zeroFilmRecord gives, and bytes past the record's size are ignored.
FilmRecord filmFromBytes(const Bytes& row) {
    FilmRecord film = zeroFilmRecord();
    std::memcpy(&film, row.data(), std::min(row.size(), sizeof film));
    return film;
}

// A detail row as the lists hold it: a partial row reads padded with zeros.
Bytes padded(Bytes row, std::size_t row_size) {
    // Padding adds zero bytes at the end; a row longer than row_size would be cut to it.
    row.resize(row_size, 0);
    return row;
}

// An integer of a row; bytes missing at the end of a partial row read as zeros.
std::int32_t paddedInt32(const Bytes& row, std::size_t offset) {
    // Example: a 6-byte row read at offset 4 copies bytes 4 and 5, and the last two bytes stay
    // zero.
    unsigned char bytes[4] = {};
    for (std::size_t i = 0; i < 4 && offset + i < row.size(); ++i) {
        bytes[i] = row[offset + i];
    }
    // memcpy avoids an unaligned read; the integer is read in the machine's byte order, as the
    // files are written.
    std::int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The row's own ID, at kRowIdOffset; a film row carries its film id in the same place in this
// model.
std::int32_t rowId(const Bytes& row) {
    return paddedInt32(row, kRowIdOffset);
}

// The film a detail row belongs to, read at kRowFilmIdOffset.
std::int32_t rowFilmId(const Bytes& row) {
    return paddedInt32(row, kRowFilmIdOffset);
}

// Before a row is appended after a trailing partial row, the partial row is made whole: the
// append starts at the next row boundary and the gap reads as zeros.
void padLastRow(Rows& table, std::size_t row_size) {
    // An empty table has nothing to pad, and a whole last row is left unchanged by the resize.
    if (!table.empty()) {
        table.back().resize(row_size, 0);
    }
}

// Stores text into a detail row's field: cut to the width, NUL, zeros after it.
void storeRowField(Bytes& row, const DetailField& field, std::u16string_view text) {
    // field.width counts UTF-16 units, so the field takes width * 2 bytes at field.offset. The
    // kept text is copied into a zero-filled buffer, so every unit after it is zero.
    const std::u16string_view kept = cutToCapacity(text, field.width);
    std::vector<char16_t> units(field.width, u'\0');
    std::copy(kept.begin(), kept.end(), units.begin());
    std::memcpy(row.data() + field.offset, units.data(), field.width * sizeof(char16_t));
}

// The units are copied to an aligned buffer before readText reads them, since the field may sit at
// any byte offset in the row.
std::u16string rowFieldText(const Bytes& row, const DetailField& field) {
    std::vector<char16_t> units(field.width);
    std::memcpy(units.data(), row.data() + field.offset, field.width * sizeof(char16_t));
    return std::u16string(readText(units.data(), field.width));
}

// The rows of film `film_id` in a table, in file order.
Rows rowsOfFilm(const Rows& table, std::size_t row_size, std::int32_t film_id) {
    // Each row is padded before its film id is read, so a partial row whose film id bytes are cut
    // short reads those bytes as zero. The list then receives the padded copy, so lists only ever
    // hold whole rows.
    Rows rows;
    for (const Bytes& row : table) {
        const Bytes whole = padded(row, row_size);
        if (rowFilmId(whole) == film_id) {
            rows.push_back(whole);
        }
    }
    return rows;
}

// ReadRow: the row at current_offset into the buffer (nothing past the end), then every list
// loads the film's rows.
void readRow(Session& session, const DatabaseImage& image, bool from_start) {
    // from_start moves the window to the first film row before reading.
    if (from_start) {
        session.current_offset = 0;
    }
    const Rows& films = image.films();
    // A negative offset, or one at or past the last row, leaves the buffer holding what it held.
    // The lists are still reloaded for buffer.id.
    if (session.current_offset >= 0) {
        // Example: an offset of 2 * kFilmRow selects row 2.
        const auto k = static_cast<std::size_t>(session.current_offset) / kFilmRow;
        if (k < films.size()) {
            session.buffer = filmFromBytes(films[k]);
        }
    }
    for (std::size_t l = 0; l < kDetailListCount; ++l) {
        const auto list = static_cast<DetailList>(l);
        ListState& state = session.list(list);
        state.rows =
            rowsOfFilm(image.details(list), detailLayout(list).row_size, session.buffer.id);
        // A reload drops any new row that was added to a list but never saved.
        state.new_row_pending = false;
    }
}

// SaveRows, entry by entry: into an empty table the entry goes at its start; otherwise the row
// that was in the table when the save began and has the entry's ID and film takes the entry (the
// driver never makes two rows of one ID and film, so each entry has at most one), and a pending
// new row (the last entry) is appended.
void saveList(DatabaseImage& image, Session& session, DetailList list) {
    // The table size is taken before the loop, so rows appended during this save are never matched
    // against later entries.
    Rows& table = image.details(list);
    ListState& state = session.list(list);
    const std::size_t start_rows = table.size();
    for (std::size_t i = 0; i < state.rows.size(); ++i) {
        const Bytes& entry = state.rows[i];
        // In an empty table the entry is pushed at the start; when it is the last entry, any
        // pending new row is cleared, because it was just written.
        if (table.empty()) {
            table.push_back(entry);
            if (i + 1 == state.rows.size()) {
                state.new_row_pending = false;
            }
            continue;
        }
        // The pending new row (the last entry) is appended, never matched.
        const bool is_new_row = state.new_row_pending && i + 1 == state.rows.size();
        for (std::size_t p = 0; !is_new_row && p < start_rows; ++p) {
            if (rowId(table[p]) == rowId(entry) && rowFilmId(table[p]) == rowFilmId(entry)) {
                table[p] = entry;
            }
        }
        // The pending row is appended once, from the list's last entry, after the table's last
        // partial row is padded; clearing the flag keeps later entries from appending it again.
        if (state.new_row_pending) {
            padLastRow(table, detailLayout(list).row_size);
            table.push_back(state.rows.back());
            state.new_row_pending = false;
        }
    }
}

// Drops every row marked 0, keeping the order of the others; a kept partial row is made whole.
void compact(Rows& table, std::size_t row_size) {
    // Only the trailing row is touched here: padLastRow widens a partial last row to row_size with
    // zeros, and an empty table stays empty.
    padLastRow(table, row_size);
}

// UpdateRow, the lists' saves, and the reload the window does after it.
void saveFilm(DatabaseImage& image, Session& session) {
    // The session must hold a film: at() throws when the offset points past the last row.
    const auto k = static_cast<std::size_t>(session.current_offset) / kFilmRow;
    // clearUnusedUnits runs on the buffer before its bytes are taken, so the stored row holds the
    // buffer as that call leaves it.
    clearUnusedUnits(session.buffer);
    image.films().at(k) = filmBytes(session.buffer);
    // Lists are saved in kSaveOrder, the order in which the rows reach their tables.
    for (DetailList list : kSaveOrder) {
        saveList(image, session, list);
    }
    // The reload keeps the current offset, rereads the saved film and its rows, and drops pending
    // new rows.
    readRow(session, image, false);
}

// A name is reused when it is free or already holds the same content; otherwise " (n)" is put
// before the extension, starting at 2. Example: if "skan.bmp" holds other bytes, "skan (2).bmp" is
// tried, then "skan (3).bmp". This ends because the map is finite.
std::string coverTarget(const std::map<std::string, CoverFile>& covers, const std::string& name,
                        const CoverFile& content) {
    const fs::path chosen(name);
    std::string target = name;
    for (int n = 2;; ++n) {
        const auto found = covers.find(target);
        if (found == covers.end() || found->second == content) {
            return target;
        }
        target =
            chosen.stem().string() + " (" + std::to_string(n) + ")" + chosen.extension().string();
    }
}

// The words mix Polish letters, quotes, CSV separators, a CR LF line break, a tab, a currency
// amount and surrogate pairs, so stored, cut and exported text meets each of these.
constexpr std::u16string_view kWords[] = {
    u"Noc",   u"nad",           u"Wisłą", u"Pożegnanie", u"jesieni",     u"Ziemia",   u"obiecana",
    u"Żółć",  u"gęślą",         u"jaźń",  u"Łódź",       u"Kraków",      u"ŚWIT",     u"\"cytat\"",
    u"a,b;c", u"linia\r\nnowa", u"😀",     u"🎬🎞",   u"tab\tulator", u"12,50 zł", u"—",
};

// Buckets of a draw from 0 to 99: 0 to 7 give empty text; 8 to 79 give 1 to min(capacity - 1, 60)
// units; 80 to 91 give capacity - 3 to capacity + 1 units; 92 to 99 give capacity to capacity + 49
// units, so long texts must be cut.
std::u16string makeText(Random& random, std::size_t capacity) {
    const std::size_t choice = random.below(100);
    if (choice < 8) {
        return {};
    }
    std::size_t target = 0;
    if (choice < 80) {
        target = 1 + random.below(std::min<std::size_t>(capacity - 1, 60));
    } else if (choice < 92) {
        // Example: with capacity 10 and a draw of 4, the target is 14 and then 11 after the line
        // below.
        target = capacity + random.below(5);  // around the capacity: cut by up to four units
        target = target > 3 ? target - 3 : 1;
    } else {
        target = capacity + random.below(50);
    }
    std::u16string text;
    // Random words joined by spaces until the target is reached; the resize then cuts the last
    // word wherever the target falls.
    while (text.size() < target) {
        if (!text.empty()) {
            text += u' ';
        }
        text += kWords[random.below(std::size(kWords))];
    }
    text.resize(target);
    // A last unit in the high-surrogate range means the cut split a pair, so it goes; the text can
    // end one unit shorter than the target.
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
        text.pop_back();  // never hand the window half a character
    }
    return text;
}

// Matches film fields by their member name; EditFilm skips these two.
bool isCoverField(const FilmFieldInfo& info) {
    return info.member == "front_cover_path" || info.member == "back_cover_path";
}

// Cover names with non-ASCII letters, spaces and several extensions, so the names must survive
// copying and UTF-16 conversion.
constexpr std::string_view kCoverNames[] = {"okładka przód.png", "okładka tył.jpg", "skan.bmp",
                                            "Żuławy 1.png"};

// Names a byte range where two rows differ, with the film fields it covers.
std::string differenceText(const Bytes& a, const Bytes& b, bool film_row) {
    // Rows of different length are reported by length alone. Otherwise the first and last
    // differing bytes are found, and "equal" is returned when there are none.
    if (a.size() != b.size()) {
        return "length " + std::to_string(a.size()) + " instead of " + std::to_string(b.size());
    }
    std::size_t first = a.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first == a.size()) {
        return "equal";
    }
    std::string text = "bytes " + std::to_string(first) + ".." + std::to_string(last);
    if (film_row) {
        text += " (";
        bool any = false;
        // Bytes 0 to 3 are the id. A field covers offset to offset + capacity * 2, and it is named
        // when that span overlaps first..last. Example: bytes 2..10 differing name "id" and a
        // field at offset 4 with capacity 3, which ends at 10.
        if (first < 4) {
            text += "id";
            any = true;
        }
        for (const FilmFieldInfo& info : kFilmFields) {
            const std::size_t end = info.offset + info.capacity * 2;
            if (info.offset <= last && end > first) {
                text += any ? ", " : "";
                text += info.member;
                any = true;
            }
        }
        text += ")";
    }
    return text;
}

// A count mismatch is one fault; rows are then compared up to the shorter count, so extra or
// missing rows are covered only by the count fault.
void compareTables(const DatabaseImage& actual, const DatabaseImage& expected, std::size_t t,
                   std::vector<std::string>& faults) {
    const Rows& x = actual.tables[t];
    const Rows& e = expected.tables[t];
    if (x.size() != e.size()) {
        faults.push_back(tableName(t) + ": " + std::to_string(x.size()) + " rows instead of " +
                         std::to_string(e.size()));
    }
    for (std::size_t i = 0; i < std::min(x.size(), e.size()); ++i) {
        if (x[i] != e[i]) {
            faults.push_back(tableName(t) + " row " + std::to_string(i) + ": " +
                             differenceText(x[i], e[i], t == kFilmsTable));
        }
    }
}

// Whether `row`, stored at byte `offset` of its table, is the write of `after` over `before`
// stopped at a page boundary: the kernel copies a write into the page cache page by page and a
// kill between two pages ends the write() there. Up to the boundary the row is as after, beyond
// it as before (or absent, for an append).
bool tornAtPage(const Bytes& row, const Bytes& before, const Bytes& after, std::size_t offset) {
    // The first cut is the number of row bytes before the next page boundary. Example: a row at
    // table offset 5000 has 904 bytes in its page already, so the cut is 3192. Each later cut lies
    // one page further on.
    constexpr std::size_t kPage = 4096;
    // A row whose new bytes end before the first boundary has no cut, so it cannot count as torn.
    for (std::size_t cut = kPage - offset % kPage; cut < after.size(); cut += kPage) {
        // The size check comes first so std::equal never reads past the end of the row. If the row
        // does not match after's bytes up to this boundary, no later boundary can match either.
        const bool head = row.size() >= cut &&
                          std::equal(after.begin(),
                                     after.begin() + static_cast<std::ptrdiff_t>(cut), row.begin());
        if (!head) {
            return false;
        }
        const Bytes tail(row.begin() + static_cast<std::ptrdiff_t>(cut), row.end());
        // Past the cut the row must equal the old row's rest, or be empty when the old row was
        // shorter than the cut, as for an append.
        const Bytes old_tail =
            before.size() > cut
                ? Bytes(before.begin() + static_cast<std::ptrdiff_t>(cut), before.end())
                : Bytes{};
        if (tail == old_tail) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Detail list l is table l + 1; dataFileOf and rowSizeOf undo this with table - 1 for every table
// other than the films table.
std::size_t tableOf(DetailList list) {
    return 1 + static_cast<std::size_t>(list);
}

DataFile dataFileOf(std::size_t table) {
    return table == kFilmsTable ? DataFile::Films
                                : detailLayout(static_cast<DetailList>(table - 1)).file;
}

std::size_t rowSizeOf(std::size_t table) {
    return table == kFilmsTable ? kFilmRow
                                : detailLayout(static_cast<DetailList>(table - 1)).row_size;
}

std::string tableName(std::size_t table) {
    return std::string(fileName(dataFileOf(table)));
}

// There is no bounds check: the caller must ensure that four bytes exist at offset.
std::int32_t int32At(const Bytes& row, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, row.data() + offset, sizeof value);
    return value;
}

void setInt32At(Bytes& row, std::size_t offset, std::int32_t value) {
    std::memcpy(row.data() + offset, &value, sizeof value);
}

// A header shorter than 36 bytes, such as a missing or cut file, reads as last issued id 0.
std::int32_t DatabaseImage::lastIssuedId() const {
    return header.size() >= kHeaderBytes ? int32At(header, 32) : 0;
}

// Leftovers, strangers and redo records are not compared; only what the database holds is.
bool DatabaseImage::sameData(const DatabaseImage& other) const {
    return header == other.header && tables == other.tables && covers == other.covers;
}

DatabaseImage readImage(const fs::path& folder, std::vector<std::string>* missing) {
    DatabaseImage image;
    const DatabasePaths paths = buildPaths(folder);
    for (DataFile file : kAllDataFiles) {
        // A missing file is recorded only when the caller passes a list; the image then keeps an
        // empty header or table for it.
        if (!fs::is_regular_file(paths.file(file)) && missing) {
            missing->emplace_back(fileName(file));
        }
    }
    if (fs::is_regular_file(paths.file(DataFile::Header))) {
        image.header = readFile(paths.file(DataFile::Header));
    }
    for (std::size_t t = 0; t < kTableCount; ++t) {
        const fs::path path = paths.file(dataFileOf(t));
        if (fs::is_regular_file(path)) {
            // Each table file is split at its own row size, so a cut-short file ends in a partial
            // row.
            image.tables[t] = splitRows(readFile(path), rowSizeOf(t));
        }
    }
    std::set<std::string> known;
    for (DataFile file : kAllDataFiles) {
        known.emplace(fileName(file));
    }
    // Each entry in the folder is sorted: data files and the covers folder are skipped; "<data
    // file>.redo" is a redo record; kRedoRecordName is ignored; a data file name followed by '0'
    // is a leftover; anything else is a stranger.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (known.contains(name) || name == kCoversFolderName) {
            continue;
        }
        constexpr std::string_view kRedo = ".redo";
        if (name.ends_with(kRedo) && known.contains(name.substr(0, name.size() - kRedo.size()))) {
            image.redo_records.push_back(name);
            continue;
        }
        if (name == kRedoRecordName) {
            continue;  // the log of the commands since the last checkpoint
        }
        const bool temporary =
            !name.empty() && name.back() == '0' && known.contains(name.substr(0, name.size() - 1));
        (temporary ? image.leftovers : image.strangers).push_back(name);
    }
    if (fs::is_directory(paths.covers_folder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(paths.covers_folder)) {
            const std::string name = entry.path().filename().string();
            // A non-file entry in the covers folder is a stranger. A name ending in '0', or a
            // dotted name containing ".ordavo-", counts as a leftover. Every other file is kept as
            // its size and hash.
            if (!entry.is_regular_file()) {
                image.strangers.push_back("covers/" + name);
            } else if (name.back() == '0' ||
                       (name.front() == '.' && name.find(".ordavo-") != std::string::npos)) {
                // A copy cut short: no cover of the model has such a name.
                image.leftovers.push_back("covers/" + name);
            } else {
                image.covers[name] = coverFileOf(readFile(entry.path()));
            }
        }
    }
    // Sorting makes the lists independent of the order in which the directory is listed.
    std::sort(image.leftovers.begin(), image.leftovers.end());
    std::sort(image.redo_records.begin(), image.redo_records.end());
    return image;
}

// The header and every table file are written, even when empty, and an empty covers folder is
// created; cover files in the image are not written here.
void writeImage(const DatabaseImage& image, const fs::path& folder) {
    fs::create_directories(folder);
    const DatabasePaths paths = buildPaths(folder);
    writeFile(paths.file(DataFile::Header), image.header);
    for (std::size_t t = 0; t < kTableCount; ++t) {
        writeFile(paths.file(dataFileOf(t)), joinRows(image.tables[t]));
    }
    fs::create_directories(paths.covers_folder);
}

// The header starts with the version text, zero padding to byte 32, and last issued id 1.
DatabaseImage emptyImage() {
    DatabaseImage image;
    image.header.assign(kHeaderBytes, 0);
    const std::u16string_view version = u"1.0.2.0";
    std::memcpy(image.header.data(), version.data(), version.size() * sizeof(char16_t));
    setInt32At(image.header, 32, 1);
    return image;
}

// A film is held only when the offset points at an existing row and the buffer's id is nonzero;
// DeleteFilm zeroes the id to mark that none is held.
bool Session::holdsFilm(const DatabaseImage& image) const {
    return current_offset >= 0 &&
           static_cast<std::size_t>(current_offset) / kFilmRow < image.films().size() &&
           buffer.id != 0;
}

// A session starts on the first film row, with its detail rows loaded; with no films the buffer
// stays default.
Session startSession(const DatabaseImage& image) {
    Session session;
    readRow(session, image, true);
    return session;
}

// Values outside the listed kinds read as "?".
std::string_view kindName(OpKind kind) {
    switch (kind) {
        case OpKind::Navigate:
            return "Navigate";
        case OpKind::EditFilm:
            return "EditFilm";
        case OpKind::ConfirmRow:
            return "ConfirmRow";
        case OpKind::NewRow:
            return "NewRow";
        case OpKind::SaveTable:
            return "SaveTable";
        case OpKind::SaveFilm:
            return "SaveFilm";
        case OpKind::DeleteRow:
            return "DeleteRow";
        case OpKind::DeleteFilm:
            return "DeleteFilm";
        case OpKind::AppendFilm:
            return "AppendFilm";
        case OpKind::AttachCover:
            return "AttachCover";
        case OpKind::Export:
            return "Export";
        case OpKind::Import:
            return "Import";
        case OpKind::Undo:
            return "Undo";
        case OpKind::Redo:
            return "Redo";
    }
    return "?";
}

// One line per operation for logs: index, kind and the arguments that kind uses.
std::string Operation::describe() const {
    std::string text = std::to_string(index) + " " + std::string(kindName(kind));
    switch (kind) {
        case OpKind::Navigate:
            text += " film row " + std::to_string(film);
            break;
        case OpKind::EditFilm:
            text += " " + std::to_string(texts.size()) + " fields";
            break;
        case OpKind::ConfirmRow:
        case OpKind::DeleteRow:
            text += " " + tableName(tableOf(list)) + " item " + std::to_string(row);
            break;
        case OpKind::NewRow:
        case OpKind::SaveTable:
            text += " " + tableName(tableOf(list));
            break;
        case OpKind::AttachCover:
            text += std::string(front ? " front " : " back ") + cover_name + " #" +
                    std::to_string(cover_variant);
            break;
        case OpKind::Export:
            text += scope == ExportScope::CurrentFilm ? " current film" : " whole database";
            break;
        case OpKind::Import:
            text += " " + std::to_string(import_films) + " films, " + std::to_string(import_rows) +
                    " cast rows";
            break;
        default:
            break;
    }
    return text;
}

Operation planOperation(std::uint64_t seed, std::uint64_t index, const DatabaseImage& image,
                        const Session& session) {
    // The draw depends only on the seed, the index, the image and the session, so two processes
    // that hold the same state plan the same operation.
    Random random(seed, index);
    Operation op;
    op.index = index;
    const std::size_t films = image.films().size();
    std::size_t detail_rows = 0;
    for (std::size_t l = 0; l < kDetailListCount; ++l) {
        detail_rows += image.details(static_cast<DetailList>(l)).size();
    }
    std::vector<DetailList> with_rows;
    for (std::size_t l = 0; l < kDetailListCount; ++l) {
        if (!session.lists[l].rows.empty()) {
            with_rows.push_back(static_cast<DetailList>(l));
        }
    }

    const bool pending = std::any_of(session.lists.begin(), session.lists.end(),
                                     [](const ListState& list) { return list.new_row_pending; });
    std::vector<std::pair<OpKind, int>> weights;
    // Undo and Redo get weight 0 when their stack is empty, so applyOperation never pops an empty
    // stack.
    const int undo = session.undo.empty() ? 0 : 6;
    const int redo = session.redo.empty() ? 0 : 4;
    // Without a current film only commands that need no film row are weighted. Navigate gets 0
    // when there are no films, since below(0) would still give row 0.
    if (!session.holdsFilm(image)) {
        weights = {{OpKind::AppendFilm, films < 3 ? 60 : 20},
                   {OpKind::Navigate, films == 0 ? 0 : 60},
                   {OpKind::EditFilm, 10},
                   {OpKind::Export, 8},
                   {OpKind::Undo, undo},
                   {OpKind::Redo, redo}};
    } else {
        // Past 20 films or 160 detail rows the weights favour deletion, which keeps the tables
        // from growing without end.
        const bool many_films = films >= 20;
        const bool many_rows = detail_rows >= 160;
        weights = {
            {OpKind::Navigate, 14},
            {OpKind::EditFilm, 14},
            {OpKind::ConfirmRow, with_rows.empty() ? 0 : 16},
            {OpKind::NewRow, many_rows ? 3 : 14},
            {OpKind::SaveTable, 8},
            {OpKind::SaveFilm, 12},
            {OpKind::DeleteRow, with_rows.empty() ? 0 : (many_rows ? 20 : 7)},
            {OpKind::DeleteFilm, many_films ? 14 : (films < 3 ? 1 : 4)},
            {OpKind::AppendFilm, many_films ? 1 : 6},
            {OpKind::AttachCover, 5},
            {OpKind::Export, 4},
            // A pending new row chose its ID before the import appends rows behind it.
            {OpKind::Import, pending ? 0 : 3},
            {OpKind::Undo, undo},
            {OpKind::Redo, redo},
        };
    }
    int total = 0;
    for (const auto& [kind, weight] : weights) {
        total += weight;
    }
    // A weighted pick: a draw in [0, total) is reduced weight by weight until it falls below one.
    // Example: weights 60, 60, 10 and a draw of 125 leave 65, then 5, which selects the third
    // kind. Zero weights are never chosen, and total is at least 10 in both branches.
    int pick = static_cast<int>(random.below(static_cast<std::size_t>(total)));
    for (const auto& [kind, weight] : weights) {
        if (pick < weight) {
            op.kind = kind;
            break;
        }
        pick -= weight;
    }

    switch (op.kind) {
        case OpKind::Navigate:
            op.film = random.below(films);
            break;
        case OpKind::EditFilm: {
            // One to four fields, possibly the same one twice. Cover fields are redirected to
            // field 0, so field 0 is drawn more often.
            const std::size_t count = 1 + random.below(4);
            for (std::size_t i = 0; i < count; ++i) {
                std::size_t field = random.below(kFilmFields.size());
                if (isCoverField(kFilmFields[field])) {
                    field = 0;  // covers are only attached, never typed
                }
                op.texts.push_back({field, makeText(random, kFilmFields[field].capacity)});
            }
            break;
        }
        case OpKind::ConfirmRow:
        case OpKind::DeleteRow: {
            // with_rows is not empty here, because both kinds get weight 0 when it is.
            op.list = with_rows[random.below(with_rows.size())];
            op.row = random.below(session.list(op.list).rows.size());
            if (op.kind == OpKind::ConfirmRow) {
                const DetailLayout& layout = detailLayout(op.list);
                for (std::size_t f = 0; f < layout.fields.size(); ++f) {
                    // Each field is typed with a 60 percent chance; the others keep their text
                    // when the row is confirmed.
                    if (random.percent(60)) {
                        op.texts.push_back({f, makeText(random, layout.fields[f].width)});
                    }
                }
            }
            break;
        }
        case OpKind::NewRow:
        case OpKind::SaveTable:
            op.list = static_cast<DetailList>(random.below(kDetailListCount));
            break;
        case OpKind::AttachCover:
            op.front = random.percent(50);
            op.cover_name = kCoverNames[random.below(std::size(kCoverNames))];
            op.cover_variant = static_cast<int>(random.below(3));
            break;
        case OpKind::Export:
            // The current film is exported 30 percent of the time; each section is included 80
            // percent of the time.
            op.scope = random.percent(30) ? ExportScope::CurrentFilm : ExportScope::WholeDatabase;
            op.sections.films = random.percent(80);
            op.sections.ratings = random.percent(80);
            op.sections.cast = random.percent(80);
            op.sections.production = random.percent(80);
            op.sections.locations = random.percent(80);
            op.sections.loans = random.percent(80);
            break;
        case OpKind::Import:
            // One to three films and one to four cast rows.
            op.import_films = 1 + random.below(3);
            op.import_rows = 1 + random.below(4);
            break;
        default:
            break;
    }
    return op;
}

// The file must produce exactly what the Import case of applyOperation models: films titled
// "Import <index>-<f>" and cast rows that point at film positions 1 to n in turn. Example: 2 films
// and 3 rows point at 1, 2, 1. Lines end in CR LF.
std::string importText(const Operation& op) {
    std::string text =
        "Ordavo - wyeksportowane dane \r\nTabela główna - Film \r\n\"ID\",\"tytuł\"\r\n";
    for (std::size_t f = 1; f <= op.import_films; ++f) {
        text += "\"" + std::to_string(f) + "\",\"Import " + std::to_string(op.index) + "-" +
                std::to_string(f) + "\"\r\n";
    }
    text += "Tabela Obsada\r\n\"ID\",\"IDPDB\",\" Imię i Nazwisko\",\" Rola\"\r\n";
    for (std::size_t r = 0; r < op.import_rows; ++r) {
        text += "\"" + std::to_string(r + 1) + "\",\"" + std::to_string(r % op.import_films + 1) +
                "\",\"Aktor " + std::to_string(r) + "\",\"Rola\"\r\n";
    }
    return text;
}

fs::path importPath(const fs::path& work, std::uint64_t index) {
    return work / "imports" / ("import nr " + std::to_string(index) + ".csv");
}

// The content is fixed by the name and the variant alone, so both processes build the same image
// bytes. The name's bytes are folded into the seed, and the variant selects the stream.
Bytes coverContent(const std::string& name, int variant) {
    std::uint64_t seed = 1469598103934665603ull;
    for (char c : name) {
        seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    Random random(seed, static_cast<std::uint64_t>(variant));
    // Mostly small images; now and then a large one, whose copy takes long enough to be cut.
    const std::size_t size = variant == 2 ? 400 * 1024 : 1024 + random.below(60 * 1024);
    Bytes bytes(size);
    // Filled eight bytes at a time; the last chunk may be shorter. Example: for 1030 bytes, the
    // step at 1024 copies 6 bytes.
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = random.next();
        std::memcpy(bytes.data() + i, &value, std::min<std::size_t>(8, size - i));
    }
    return bytes;
}

CoverFile coverFileOf(const Bytes& content) {
    // The library's string hash reads words at a time; the driver and the supervisor are one build.
    const std::string_view bytes(reinterpret_cast<const char*>(content.data()), content.size());
    // A cover is known by its size and hash; two CoverFile values are compared on both.
    return {content.size(), std::hash<std::string_view>{}(bytes)};
}

fs::path exportPath(const fs::path& work, std::uint64_t index) {
    return work / "exports" / ("eksport nr " + std::to_string(index) + ".csv");
}

void runExport(const DatabasePaths& database, const fs::path& file, const Operation& op,
               std::int32_t film_id) {
    // The database is exported in UTF-8; the caller supplies the film id used for a current-film
    // export.
    ExportCsv(database, file, op.scope, film_id, op.sections, "UTF-8");
}

namespace {

// The history as the window keeps it: a command that changed the tables is a step (and drops
// what was taken back); an import forgets every step.
void recordStep(OpKind kind, const DatabaseImage& before, const DatabaseImage& after,
                Session& session) {
    // Undo and Redo fall through to return here, because applyOperation moves their steps between
    // the stacks itself.
    switch (kind) {
        case OpKind::Import:
            session.undo.clear();
            session.redo.clear();
            return;
        case OpKind::NewRow:
        case OpKind::SaveTable:
        case OpKind::SaveFilm:
        case OpKind::DeleteRow:
        case OpKind::DeleteFilm:
        case OpKind::AppendFilm:
        case OpKind::AttachCover:
            break;
        default:
            return;
    }
    // A command that left every table as it was makes no step; only the tables are stored in a
    // step, never the header or covers.
    if (before.tables == after.tables) {
        return;
    }
    session.redo.clear();
    session.undo.push_back({before.tables, after.tables});
    // Past kModelHistoryLimit steps the oldest is dropped first.
    if (session.undo.size() > kModelHistoryLimit) {
        session.undo.erase(session.undo.begin());
    }
}

}  // namespace

Expectation applyOperation(const Operation& op, const fs::path& database_folder,
                           DatabaseImage& image, Session& session) {
    Expectation expected;
    // The image is copied before any change; expected.after is copied at the end, once recordStep
    // has run.
    expected.before = image;
    switch (op.kind) {
        case OpKind::Navigate:
            // The film row index becomes a byte offset, and the reload keeps it.
            session.current_offset = static_cast<std::int64_t>(op.film * kFilmRow);
            readRow(session, image, false);
            break;
        case OpKind::EditFilm:
            // Edits go to the buffer only; the tables change when the film is saved.
            for (const FieldText& text : op.texts) {
                setFieldText(session.buffer, kFilmFields[text.field], text.text);
            }
            break;
        case OpKind::ConfirmRow: {
            const DetailLayout& layout = detailLayout(op.list);
            Bytes& row = session.list(op.list).rows.at(op.row);
            // The row is rebuilt from zeros: the ID and film id are kept, and each field holds the
            // old text cut to edit_limit, or typed text where given. The last text typed for a
            // field wins. Only the list changes, not the table.
            Bytes confirmed(layout.row_size, 0);
            setInt32At(confirmed, kRowIdOffset, rowId(row));
            setInt32At(confirmed, kRowFilmIdOffset, rowFilmId(row));
            for (std::size_t f = 0; f < layout.fields.size(); ++f) {
                const DetailField& field = layout.fields[f];
                std::u16string text(cutToCapacity(rowFieldText(row, field), field.edit_limit));
                for (const FieldText& typed : op.texts) {
                    if (typed.field == f) {
                        text = typed.text;
                    }
                }
                storeRowField(confirmed, field, text);
            }
            row = std::move(confirmed);
            break;
        }
        case OpKind::NewRow: {
            // The list is saved first, then the new row gets the largest ID in the table plus one
            // (1 in an empty table) and the held film's id.
            saveList(image, session, op.list);
            const DetailLayout& layout = detailLayout(op.list);
            const Rows& table = image.details(op.list);
            std::int32_t largest = 0;
            for (const Bytes& stored : table) {
                largest = std::max(largest, rowId(stored));
            }
            Bytes row(layout.row_size, 0);
            setInt32At(row, kRowIdOffset, largest + 1);
            setInt32At(row, kRowFilmIdOffset, session.buffer.id);
            for (const DetailField& field : layout.fields) {
                storeRowField(row, field, kNewRowText);
            }
            ListState& state = session.list(op.list);
            state.rows.push_back(std::move(row));
            // The row is pending: the next save of this list appends it, and a reload drops it.
            state.new_row_pending = true;
            break;
        }
        case OpKind::SaveTable:
            saveList(image, session, op.list);
            break;
        case OpKind::SaveFilm:
            saveFilm(image, session);
            break;
        case OpKind::DeleteRow: {
            // The item's row goes (the one row of its ID and film); the table is replaced as a
            // whole, never changed row by row.
            ListState& state = session.list(op.list);
            // The row is found in the table by its ID and the held film's id.
            const std::int32_t id = rowId(state.rows.at(op.row));
            Rows& table = image.details(op.list);
            const auto found = std::find_if(table.begin(), table.end(), [&](const Bytes& row) {
                return rowId(row) == id && rowFilmId(row) == session.buffer.id;
            });
            if (found == table.end()) {
                break;  // a new row never saved: nothing happens
            }
            table.erase(found);
            // Only a row that was found makes the table one that is replaced as a whole; otherwise
            // the tables are unchanged.
            expected.replaced_table = tableOf(op.list);
            compact(table, detailLayout(op.list).row_size);
            state.rows = rowsOfFilm(table, detailLayout(op.list).row_size, session.buffer.id);
            state.new_row_pending = false;
            break;
        }
        case OpKind::DeleteFilm: {
            // After the film row is erased, the session reloads from the first row; with no films
            // left, the zero id means no film is held.
            const auto k = static_cast<std::size_t>(session.current_offset) / kFilmRow;
            session.buffer.id = 0;  // the buffer keeps the deleted film's text until the reload
            image.films().erase(image.films().begin() + static_cast<std::ptrdiff_t>(k));
            expected.replaced_table = kFilmsTable;
            compact(image.films(), kFilmRow);
            readRow(session, image, true);
            break;
        }
        case OpKind::AppendFilm: {
            // The new id exceeds the counter, every film id and every film id in a detail row.
            // Example: counter 7, largest film 9, a detail row for film 12 give 13. The counter is
            // set to it.
            emptyFilmRecord(session.buffer);
            // Above the counter and every id that a film row or a detail row carries.
            std::int32_t largest = image.lastIssuedId();
            for (const Bytes& film : image.films()) {
                largest = std::max(largest, rowId(film));
            }
            for (std::size_t l = 0; l < kDetailListCount; ++l) {
                for (const Bytes& row : image.details(static_cast<DetailList>(l))) {
                    largest = std::max(largest, rowFilmId(row));
                }
            }
            const std::int32_t id = largest + 1;
            setInt32At(image.header, 32, id);
            session.buffer.id = id;
            clearUnusedUnits(session.buffer);
            // A trailing partial film row is widened before the append, so the new row starts at a
            // row boundary.
            padLastRow(image.films(), kFilmRow);
            image.films().push_back(filmBytes(session.buffer));
            session.current_offset =
                static_cast<std::int64_t>((image.films().size() - 1) * kFilmRow);
            readRow(session, image, false);
            break;
        }
        case OpKind::AttachCover: {
            // When the target name already holds this content, emplace leaves the map as it is.
            const CoverFile content = coverFileOf(coverContent(op.cover_name, op.cover_variant));
            const std::string target = coverTarget(image.covers, op.cover_name, content);
            image.covers.emplace(target, content);
            const fs::path stored = buildPaths(database_folder).covers_folder / target;
            // The buffer stores the full path of the copy under the database's covers folder,
            // converted from UTF-8.
            const std::u16string path = fromUtf8(stored.string()).value();
            if (op.front) {
                storeText(session.buffer.front_cover_path, path);
            } else {
                storeText(session.buffer.back_cover_path, path);
            }
            // Attaching saves the film and every list, as SaveFilm does.
            saveFilm(image, session);
            break;
        }
        case OpKind::Export:
            break;
        case OpKind::Import: {
            // New films above the counter and every id a film row or a detail row carries; the
            // cast rows get IDs above the table's largest and point at the new films.
            std::int32_t largest = image.lastIssuedId();
            for (const Bytes& film : image.films()) {
                largest = std::max(largest, rowId(film));
            }
            for (std::size_t l = 0; l < kDetailListCount; ++l) {
                for (const Bytes& row : image.details(static_cast<DetailList>(l))) {
                    largest = std::max(largest, rowFilmId(row));
                }
            }
            padLastRow(image.films(), kFilmRow);
            for (std::size_t f = 1; f <= op.import_films; ++f) {
                FilmRecord film = zeroFilmRecord();
                film.id = largest + static_cast<std::int32_t>(f);
                storeText(film.title,
                          fromUtf8("Import " + std::to_string(op.index) + "-" + std::to_string(f))
                              .value());
                image.films().push_back(filmBytes(film));
            }
            setInt32At(image.header, 32, largest + static_cast<std::int32_t>(op.import_films));
            Rows& cast = image.details(DetailList::Cast);
            const DetailLayout& layout = detailLayout(DetailList::Cast);
            // Cast IDs continue above the table's largest ID. Row r points at largest + r % n + 1,
            // as in importText; with 3 rows and 2 films: 14, 15, 14.
            std::int32_t next = 0;
            for (const Bytes& row : cast) {
                next = std::max(next, rowId(row));
            }
            padLastRow(cast, layout.row_size);
            for (std::size_t r = 0; r < op.import_rows; ++r) {
                Bytes row(layout.row_size, 0);
                setInt32At(row, 0, ++next);
                setInt32At(row, 4, largest + static_cast<std::int32_t>(r % op.import_films + 1));
                storeText(reinterpret_cast<char16_t*>(row.data() + layout.fields[0].offset),
                          layout.fields[0].width, fromUtf8("Aktor " + std::to_string(r)).value());
                storeText(reinterpret_cast<char16_t*>(row.data() + layout.fields[1].offset),
                          layout.fields[1].width, u"Rola");
                cast.push_back(row);
            }
            // The import must land entirely or not at all, which checkCutShort enforces.
            expected.all_or_nothing = true;
            break;
        }
        case OpKind::Undo:
        case OpKind::Redo: {
            // Only the tables go back: the header's counter stays, and so do cover copies.
            std::vector<HistoryStep>& from = op.kind == OpKind::Undo ? session.undo : session.redo;
            std::vector<HistoryStep>& to = op.kind == OpKind::Undo ? session.redo : session.undo;
            HistoryStep step = std::move(from.back());
            from.pop_back();
            image.tables = op.kind == OpKind::Undo ? step.before : step.after;
            to.push_back(std::move(step));
            readRow(session, image, true);
            expected.all_or_nothing = true;
            break;
        }
    }
    recordStep(op.kind, expected.before, image, session);
    expected.after = image;
    return expected;
}

// Compares the header, every table row by row, and the covers in both directions: missing,
// different and extra names.
std::vector<std::string> checkEqual(const DatabaseImage& actual, const DatabaseImage& expected) {
    std::vector<std::string> faults;
    if (actual.header != expected.header) {
        faults.push_back("KR.kr: header differs (last id " + std::to_string(actual.lastIssuedId()) +
                         " instead of " + std::to_string(expected.lastIssuedId()) + ")");
    }
    for (std::size_t t = 0; t < kTableCount; ++t) {
        compareTables(actual, expected, t, faults);
    }
    for (const auto& [name, content] : expected.covers) {
        const auto found = actual.covers.find(name);
        if (found == actual.covers.end()) {
            faults.push_back("covers/" + name + " is missing");
        } else if (found->second != content) {
            faults.push_back("covers/" + name + " has other content");
        }
    }
    for (const auto& [name, content] : actual.covers) {
        if (!expected.covers.contains(name)) {
            faults.push_back("covers/" + name + " should not be there");
        }
    }
    return faults;
}

std::vector<std::string> checkCutShort(const DatabaseImage& actual, const Expectation& expected) {
    std::vector<std::string> faults;
    const DatabaseImage& before = expected.before;
    const DatabaseImage& after = expected.after;
    // An all-or-nothing command passes only when header, tables and covers are all wholly before
    // or wholly after; otherwise its differences from the after state are listed.
    if (expected.all_or_nothing) {
        if (!actual.sameData(before) && !actual.sameData(after)) {
            faults.push_back("neither as before the import nor with the whole import");
            for (std::string& fault : checkEqual(actual, after)) {
                faults.push_back("against the whole import: " + fault);
            }
        }
        return faults;
    }
    if (actual.header != before.header && actual.header != after.header) {
        faults.push_back("KR.kr: header neither as before nor as after (last id " +
                         std::to_string(actual.lastIssuedId()) + ")");
    }
    for (std::size_t t = 0; t < kTableCount; ++t) {
        const Rows& x = actual.tables[t];
        const Rows& b = before.tables[t];
        const Rows& a = after.tables[t];
        // A table rewritten as a whole must equal either its before or its after state, with
        // nothing in between.
        if (expected.replaced_table == t) {
            if (x != b && x != a) {
                faults.push_back(tableName(t) + ": neither as before nor compacted");
                compareTables(actual, after, t, faults);
            }
            continue;
        }
        // Rows are written in place or appended, each at most once by one command.
        if (x.size() < b.size() || x.size() > std::max(a.size(), b.size())) {
            faults.push_back(tableName(t) + ": " + std::to_string(x.size()) + " rows, expected " +
                             std::to_string(b.size()) + " to " + std::to_string(a.size()));
        }
        const std::size_t row_size = rowSizeOf(t);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const bool as_before = i < b.size() && x[i] == b[i];
            const bool as_after = i < a.size() && x[i] == a[i];
            if (as_before || as_after) {
                continue;
            }
            std::string text =
                tableName(t) + " row " + std::to_string(i) + " is neither as before nor as after";
            // A row torn at a page boundary is still a fault; the note only says how it came
            // about.
            if (i < a.size() &&
                tornAtPage(x[i], i < b.size() ? b[i] : Bytes{}, a[i], i * row_size)) {
                text += " (its write was stopped at a page boundary)";
            }
            text += ":";
            if (i < b.size()) {
                text += " vs before " + differenceText(x[i], b[i], t == kFilmsTable) + ";";
            }
            if (i < a.size()) {
                text += " vs after " + differenceText(x[i], a[i], t == kFilmsTable);
            }
            faults.push_back(text);
        }
    }
    // Covers that were there before must stay unchanged, and every cover found must be a complete
    // copy known in the after state.
    for (const auto& [name, content] : before.covers) {
        const auto found = actual.covers.find(name);
        if (found == actual.covers.end() || found->second != content) {
            faults.push_back("covers/" + name + " lost or changed");
        }
    }
    for (const auto& [name, content] : actual.covers) {
        const auto found = after.covers.find(name);
        if (found == after.covers.end() || found->second != content) {
            faults.push_back("covers/" + name + " is not a complete copy of the chosen image");
        }
    }
    return faults;
}

// Lists the rows that match neither before nor after but do match a write stopped at a page
// boundary. A table replaced as a whole is skipped, and only rows present both on disk and in the
// after state are checked.
std::vector<std::string> tornRows(const DatabaseImage& actual, const Expectation& expected) {
    std::vector<std::string> torn;
    for (std::size_t t = 0; t < kTableCount; ++t) {
        if (expected.replaced_table == t) {
            continue;
        }
        const Rows& x = actual.tables[t];
        const Rows& b = expected.before.tables[t];
        const Rows& a = expected.after.tables[t];
        for (std::size_t i = 0; i < std::min(x.size(), a.size()); ++i) {
            const bool as_before = i < b.size() && x[i] == b[i];
            if (!as_before && x[i] != a[i] &&
                tornAtPage(x[i], i < b.size() ? b[i] : Bytes{}, a[i], i * rowSizeOf(t))) {
                torn.push_back(tableName(t) + " row " + std::to_string(i));
            }
        }
    }
    return torn;
}

std::vector<std::string> checkInvariants(const DatabaseImage& image) {
    std::vector<std::string> faults;
    // The header must be exactly 36 bytes; the version check then reads its first 32 bytes as 16
    // UTF-16 units.
    if (image.header.size() != kHeaderBytes) {
        faults.push_back("KR.kr is " + std::to_string(image.header.size()) + " bytes long");
    } else {
        std::u16string version(16, u'\0');
        std::memcpy(version.data(), image.header.data(), 32);
        if (std::u16string_view(readText(version.data(), 16)) != u"1.0.2.0") {
            faults.push_back("KR.kr: version text changed");
        }
    }
    for (std::size_t t = 0; t < kTableCount; ++t) {
        std::set<std::int32_t> ids;
        // In each table every row must be whole and every nonzero ID must be unique, and no film
        // id may exceed the header's last issued id.
        for (std::size_t i = 0; i < image.tables[t].size(); ++i) {
            const Bytes& row = image.tables[t][i];
            const std::string where = tableName(t) + " row " + std::to_string(i);
            if (row.size() != rowSizeOf(t)) {
                faults.push_back(where + " is partial: " + std::to_string(row.size()) + " bytes");
            }
            const std::int32_t id = rowId(row);
            if (id != 0 && !ids.insert(id).second) {
                faults.push_back(where + ": id " + std::to_string(id) + " issued twice");
            }
            if (t == kFilmsTable && id > image.lastIssuedId()) {
                faults.push_back(where + ": id " + std::to_string(id) + " above the last issued " +
                                 std::to_string(image.lastIssuedId()));
            }
        }
    }
    // A redo record or an unknown file is always a fault; leftovers are not reported here.
    for (const std::string& name : image.redo_records) {
        faults.push_back("a redo record was left behind: " + name);
    }
    for (const std::string& name : image.strangers) {
        faults.push_back("unexpected file in the database folder: " + name);
    }
    return faults;
}

}  // namespace ordavo::crash

#include "tabs/detail_file.h"

#include "storage/row_copier.h"
#include "tabs/table_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <span>
#include <utility>

namespace ordavo::detail_file {

// Rows are copied between files and memory as they are: the file's integers are little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {

std::int32_t readInt32(const unsigned char* bytes) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The `ID` of the row at `offset`; bytes missing at the end of the file count as zero.
std::int32_t readRowId(const PosixFile& file, std::uint64_t offset) {
    unsigned char bytes[4] = {};
    file.readAt(bytes, sizeof bytes, offset);
    return readInt32(bytes);
}

// What a save matches an entry and a file row by: its `ID` and its film together, so that a row of
// one film is never written over another film's row that happens to share its `ID` (two rows
// marked 0 by an older program, or a file written by another program).
using MatchKey = std::uint64_t;
MatchKey matchKey(std::int32_t id, std::int32_t film_id) {
    return (MatchKey{static_cast<std::uint32_t>(id)} << 32) | static_cast<std::uint32_t>(film_id);
}
MatchKey matchKey(const unsigned char* row) {
    return matchKey(rowId(row), rowFilmId(row));
}

// The keys of the entries that a save matches against the file's rows, each with its entries in
// order (see pairRows).
class EntryIndex {
public:
    using Pair = std::pair<MatchKey, std::size_t>;

    void add(MatchKey key, std::size_t entry) { m_pairs.emplace_back(key, entry); }
    // Stable, so that the entries of each key stay in the order added.
    void seal() {
        std::stable_sort(m_pairs.begin(), m_pairs.end(),
                         [](const Pair& a, const Pair& b) { return a.first < b.first; });
    }

    bool empty() const { return m_pairs.empty(); }
    // The entries with `key`, in order.
    std::span<const Pair> find(MatchKey key) const {
        const auto [first, last] =
            std::equal_range(m_pairs.begin(), m_pairs.end(), Pair{key, 0},
                             [](const Pair& a, const Pair& b) { return a.first < b.first; });
        return {first, last};
    }
    // Calls `visit` with each key and its entries, in key order.
    template <class Visit>
    void forEachKey(Visit visit) const {
        for (auto it = m_pairs.begin(); it != m_pairs.end();) {
            const auto end = std::find_if(
                it, m_pairs.end(), [&](const Pair& pair) { return pair.first != it->first; });
            visit(it->first, std::span<const Pair>(it, end));
            it = end;
        }
    }

private:
    std::vector<Pair> m_pairs;
};

}  // namespace

std::int32_t rowId(const unsigned char* row) {
    return readInt32(row);
}

std::int32_t rowFilmId(const unsigned char* row) {
    return readInt32(row + 4);
}

std::uint64_t countFileRows(const std::filesystem::path& table, std::size_t row_size) {
    const PosixFile file(table, PosixFile::Mode::Read);
    return rowCount(file.size(), row_size);
}

std::int32_t lastFileRowId(const std::filesystem::path& table, std::size_t row_size,
                           TableIndex* index) {
    const PosixFile file(table, PosixFile::Mode::Read);
    if (index) {
        index->sync(file);
        return index->rows() == 0 ? 0 : index->id(index->rows() - 1);
    }
    const std::uint64_t rows = rowCount(file.size(), row_size);
    return rows == 0 ? 0 : readRowId(file, (rows - 1) * row_size);
}

std::vector<unsigned char> readFilmRows(const std::filesystem::path& table, std::size_t row_size,
                                        std::int32_t film_id, TableIndex* index) {
    const PosixFile file(table, PosixFile::Mode::Read);
    std::vector<unsigned char> rows;
    if (index) {
        index->sync(file);
        const std::vector<std::uint32_t> found = index->rowsOfFilm(film_id);
        rows.resize(found.size() * row_size, 0);  // a partial row reads padded with zeros
        for (std::size_t k = 0; k < found.size(); ++k) {
            file.readAt(rows.data() + k * row_size, row_size, std::uint64_t{found[k]} * row_size);
        }
        return rows;
    }
    forEachRow(file, row_size, [&](std::uint64_t, const unsigned char* row) {
        if (rowFilmId(row) == film_id) {
            rows.insert(rows.end(), row, row + row_size);
        }
    });
    return rows;
}

namespace {

// A row of the file that an entry's key matches, as it was when the save began.
struct FoundRow {
    std::uint64_t offset = 0;
    std::vector<unsigned char> bytes;  // padded with zeros when the row is a trailing partial one
    bool whole = true;
};

// Pairs the rows of one key with the entries of that key: (entry, index into `rows`). Each row
// that still holds what an entry held when it was read (`image` of the entry) keeps that entry,
// so that rows are never written over with a neighbour's text, even when another program added
// or removed a row of the key since the list was read; the rest go together in file order. Rows
// left over (written since the list was read) stay as they are.
template <class Image>
std::vector<std::pair<std::size_t, std::size_t>> pairRows(
    const std::vector<FoundRow>& rows,
    std::span<const std::pair<std::uint64_t, std::size_t>> with_key, const Image& image,
    std::size_t row_size) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<bool> entry_taken(with_key.size(), false);
    std::vector<bool> row_taken(rows.size(), false);
    if (rows.size() > 1 || with_key.size() > 1) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t k = 0; rows[r].whole && k < with_key.size(); ++k) {
                if (!entry_taken[k] &&
                    std::memcmp(rows[r].bytes.data(), image(with_key[k].second), row_size) == 0) {
                    entry_taken[k] = row_taken[r] = true;
                    pairs.emplace_back(with_key[k].second, r);
                    break;
                }
            }
        }
    }
    std::size_t k = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        while (k < with_key.size() && entry_taken[k]) {
            ++k;
        }
        if (k == with_key.size()) {
            break;
        }
        if (!row_taken[r]) {
            pairs.emplace_back(with_key[k++].second, r);
        }
    }
    return pairs;
}

}  // namespace

SavePlan planSave(const std::filesystem::path& table, std::size_t row_size,
                  std::span<const unsigned char> entries, bool new_row_pending,
                  std::uint64_t size_limit, TableIndex* index,
                  std::span<const unsigned char> loaded) {
    SavePlan plan;
    plan.outcome = {new_row_pending, false};
    // Opened even with nothing to write, so that a missing table is reported like elsewhere.
    PosixFile file(table, PosixFile::Mode::ReadWrite);
    const std::size_t count = entries.size() / row_size;
    if (count == 0) {
        return plan;
    }
    if (index) {
        index->sync(file);
    }
    const auto entry = [&](std::size_t i) { return entries.data() + i * row_size; };
    // What an entry held when it was read.
    const auto image = [&](std::size_t i) {
        return (i + 1) * row_size <= loaded.size() ? loaded.data() + i * row_size : entry(i);
    };

    const std::uint64_t start_length = file.size();
    plan.start_length = start_length;
    const std::uint64_t start_rows_end = rowCount(start_length, row_size) * row_size;
    // Which row of the file each entry writes, found before the visits: overwriting a row never
    // changes its `ID`, so this depends only on the file as it was. The pending new row is only
    // ever appended: were its `ID` also in the file (written by another program, or left by an
    // older one), matching it would overwrite that row.
    const std::size_t matchable = new_row_pending ? count - 1 : count;
    EntryIndex keys;
    for (std::size_t i = 0; i < matchable; ++i) {
        keys.add(matchKey(entry(i)), i);
    }
    keys.seal();
    std::map<MatchKey, std::vector<FoundRow>> found;
    if (index) {
        keys.forEachKey([&](MatchKey key, std::span<const EntryIndex::Pair> with_key) {
            const unsigned char* first = entry(with_key.front().second);
            for (const std::uint32_t row : index->rowsWithId(rowId(first))) {
                const std::uint64_t offset = std::uint64_t{row} * row_size;
                if (offset >= start_length || index->filmId(row) != rowFilmId(first)) {
                    continue;  // appended by this save, or another film's row
                }
                FoundRow read{offset, std::vector<unsigned char>(row_size, 0)};
                read.whole = file.readAt(read.bytes.data(), row_size, offset) == row_size;
                found[key].push_back(std::move(read));
            }
        });
    } else if (start_length > 0 && !keys.empty()) {
        forEachRow(file, row_size, [&](std::uint64_t row, const unsigned char* bytes) {
            if (!keys.find(matchKey(bytes)).empty()) {
                const std::uint64_t offset = row * row_size;
                found[matchKey(bytes)].push_back(
                    {offset, std::vector<unsigned char>(bytes, bytes + row_size),
                     offset + row_size <= start_length});
            }
        });
    }
    std::vector<std::optional<std::size_t>> target(matchable);  // entry -> its row in `found`
    std::vector<const FoundRow*> rows_found;
    keys.forEachKey([&](MatchKey key, std::span<const EntryIndex::Pair> with_key) {
        const auto rows = found.find(key);
        if (rows == found.end()) {
            return;
        }
        for (const auto& [entry_index, row] : pairRows(rows->second, with_key, image, row_size)) {
            target[entry_index] = rows_found.size();
            rows_found.push_back(&rows->second[row]);
        }
    });

    // Plan the visits: only the length moves while visiting.
    std::uint64_t length = start_length;
    bool pending = new_row_pending;
    bool first_at_zero = false;
    std::optional<std::uint64_t> append_at;
    std::size_t visited = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (length == 0) {
            first_at_zero = true;  // only ever entry 0: afterwards the file holds a row
            length = row_size;
            if (i == count - 1) {
                pending = false;
            }
            continue;
        }
        if (length >= size_limit) {
            plan.outcome.stopped_at_limit = true;
            break;
        }
        visited = i + 1;
        if (i < matchable && target[i] && !rows_found[*target[i]]->whole) {
            // Overwriting a trailing partial row makes it whole, which the size check then sees.
            length = std::max(length, start_rows_end);
        }
        if (pending) {
            append_at = rowCount(length, row_size) * row_size;
            length = *append_at + row_size;
            pending = false;
        }
    }

    // The rows that change: the rows of the visited entries that were there, in file order, then
    // the row at 0 or the append. All of them go into the redo record before the first is written.
    std::vector<std::pair<std::size_t, std::uint64_t>> planned;  // (entry, offset)
    for (std::size_t i = 0; i < std::min(visited, matchable); ++i) {
        if (!target[i]) {
            continue;
        }
        const FoundRow& row = *rows_found[*target[i]];
        if (!row.whole || std::memcmp(row.bytes.data(), entry(i), row_size) != 0) {
            planned.emplace_back(i, row.offset);
        }
    }
    std::sort(planned.begin(), planned.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    if (first_at_zero) {
        planned.emplace_back(0, 0);
    }
    if (append_at) {
        planned.emplace_back(count - 1, *append_at);
    }
    plan.outcome.new_row_pending = pending;
    plan.writes = std::move(planned);
    return plan;
}

std::optional<std::uint64_t> findRow(const std::filesystem::path& table, std::size_t row_size,
                                     std::span<const unsigned char> image, std::size_t same_image,
                                     std::size_t same_key, TableIndex* index) {
    const PosixFile file(table, PosixFile::Mode::Read);
    const MatchKey key = matchKey(image.data());
    std::optional<std::uint64_t> by_image;
    std::optional<std::uint64_t> by_key;
    const auto visit = [&](std::uint64_t offset, const unsigned char* row) {
        if (!by_image && std::memcmp(row, image.data(), row_size) == 0 && same_image-- == 0) {
            by_image = offset;
        }
        if (!by_key && same_key-- == 0) {
            by_key = offset;
        }
    };
    if (index) {
        index->sync(file);
        std::vector<unsigned char> row(row_size);
        for (const std::uint32_t found : index->rowsWithId(rowId(image.data()))) {
            if (matchKey(index->id(found), index->filmId(found)) != key) {
                continue;
            }
            std::fill(row.begin(), row.end(), 0);  // a partial row reads padded with zeros
            file.readAt(row.data(), row_size, std::uint64_t{found} * row_size);
            visit(std::uint64_t{found} * row_size, row.data());
        }
    } else {
        forEachRow(file, row_size, [&](std::uint64_t at, const unsigned char* row) {
            if (matchKey(row) == key) {
                visit(at * row_size, row);
            }
        });
    }
    return by_image ? by_image : by_key;
}

bool deleteRowAt(const std::filesystem::path& table, std::size_t row_size, std::uint64_t offset,
                 const std::function<void(const unsigned char* row)>& kept,
                 const std::function<void(ReplaceStep)>& step_hook, TableIndex* index) {
    // The row is left out of the compacted copy instead of being marked 0 in place first: a
    // crash then leaves the table as it was or without the row. A row marked 0 in place would
    // stay listed with ID 0 and, stored last, would make the next New issue ID 1 a second time.
    // Opened for writing, though only read, so that a read-only table refuses the delete.
    PosixFile old_table(table, PosixFile::Mode::ReadWrite);
    if (offset % row_size != 0 || offset >= old_table.size()) {
        return false;
    }
    if (index) {
        index->keeper().forget();  // the table is about to change under it; rebuilt below
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> kept_rows;

    replaceFile(
        table,
        [&](PosixFile& temp) {
            RowCopier copier(old_table, temp, row_size);
            forEachRow(old_table, row_size, [&](std::uint64_t index, const unsigned char* row) {
                if (index * row_size == offset) {
                    copier.drop();
                    return;
                }
                copier.keep(index * row_size);
                kept_rows.emplace_back(rowId(row), rowFilmId(row));
                if (kept) {
                    kept(row);
                }
            });
            copier.finish();
        },
        step_hook);
    old_table.closeInBackground();  // the replaced table's blocks are freed meanwhile
    if (index) {
        index->replacedBy(PosixFile(table, PosixFile::Mode::Read), std::move(kept_rows));
    }
    return true;
}

}  // namespace ordavo::detail_file

// LoadRows, SaveRows, New and Delete of a detail table over arbitrary table bytes, compared with
// a plain model of the file rules: LoadRows lists the film's rows in file order; SaveRows
// overwrites the row each entry stands for (of its `ID` and film: the row that holds what the
// entry held when read, else the next in file order) and appends a pending new row after the
// last whole row; New takes the largest `ID` + 1; Delete drops the item's own row, keeping the
// others in order.
//
// Input: the layout byte, a film choice (int32), a command byte, then the table file.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "fuzz_support.h"
#include "storage/database.h"
#include "storage/posix_file.h"
#include "tabs/detail_tables.h"

using namespace ordavo;
using namespace ordavo::fuzz;

namespace {

using Rows = std::vector<Bytes>;

Bytes newHeader() {
    const DatabaseHeader header = newDatabaseHeader();
    const auto* bytes = reinterpret_cast<const unsigned char*>(&header);
    return Bytes(bytes, bytes + sizeof header);
}

std::int32_t int32At(const Bytes& row, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, row.data() + offset, sizeof value);
    return value;
}

// The file's rows; the last one may be short.
Rows splitRows(const Bytes& bytes, std::size_t row_size) {
    Rows rows;
    for (std::size_t offset = 0; offset < bytes.size(); offset += row_size) {
        const std::size_t n = std::min(row_size, bytes.size() - offset);
        rows.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                          bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
    }
    return rows;
}

Bytes padded(Bytes row, std::size_t row_size) {
    row.resize(row_size, 0);
    return row;
}

Bytes joined(const Rows& rows) {
    Bytes bytes;
    for (const Bytes& row : rows) {
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

Rows rowsOfFilm(const Rows& file, std::size_t row_size, std::int32_t film_id) {
    Rows rows;
    for (const Bytes& row : file) {
        const Bytes whole = padded(row, row_size);
        if (int32At(whole, 4) == film_id) {
            rows.push_back(whole);
        }
    }
    return rows;
}

Bytes readFile(const std::filesystem::path& path) {
    PosixFile file(path, PosixFile::Mode::Read);
    Bytes bytes(file.size());
    file.readAt(bytes.data(), bytes.size(), 0);
    return bytes;
}

template <class Row>
Rows rowsOf(const DetailEngine<Row>& engine) {
    Rows rows;
    for (const Row& row : engine.rows) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&row);
        rows.emplace_back(bytes, bytes + sizeof row);
    }
    return rows;
}

Rows listRows(DetailTables& lists, DetailList list) {
    switch (list) {
        case DetailList::Reviews:
            return rowsOf(lists.reviews());
        case DetailList::Cast:
            return rowsOf(lists.cast());
        case DetailList::Distributors:
            return rowsOf(lists.distributors());
        case DetailList::Producers:
            return rowsOf(lists.producers());
        case DetailList::Locations:
            return rowsOf(lists.locations());
        case DetailList::LoansTo:
            return rowsOf(lists.loansTo());
        case DetailList::LoansFrom:
            return rowsOf(lists.loansFrom());
    }
    return {};
}

// SaveRows by the rules, on the file's rows; `entries` were read as `loaded` (the stored ones).
void modelSave(Rows& file, const Rows& entries, const Rows& loaded, bool pending,
               std::size_t row_size) {
    const std::size_t start_rows = file.size();
    const std::size_t start_bytes = joined(file).size();
    // The pending new row is only ever appended, never matched against stored rows.
    const std::size_t matched = pending ? entries.size() - 1 : entries.size();
    const auto key = [&](const Bytes& row) {
        const Bytes whole = padded(row, row_size);
        return std::pair(int32At(whole, 0), int32At(whole, 4));
    };
    // Which row each entry stands for: a whole row holding what a matchable entry of its key held
    // (where more than one row or entry has that key), then the rest in file order.
    std::vector<std::optional<std::size_t>> target(entries.size());
    std::vector<bool> taken(start_rows, false);
    for (const bool by_image : {true, false}) {
        for (std::size_t p = 0; p < start_rows; ++p) {
            std::size_t of_key = 0;
            for (std::size_t j = 0; j < matched; ++j) {
                of_key += key(entries[j]) == key(file[p]);
            }
            for (std::size_t q = 0; q < start_rows; ++q) {
                of_key += q != p && key(file[q]) == key(file[p]);
            }
            const bool whole = file[p].size() == row_size && (p + 1) * row_size <= start_bytes;
            for (std::size_t j = 0; j < matched && !taken[p]; ++j) {
                if (target[j] || key(entries[j]) != key(file[p])) {
                    continue;
                }
                const Bytes& image = j < loaded.size() ? loaded[j] : entries[j];
                if (by_image && !(of_key > 1 && whole && image == file[p])) {
                    continue;
                }
                target[j] = p;
                taken[p] = true;
            }
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (file.empty()) {
            file.push_back(entries[i]);
            if (i + 1 == entries.size()) {
                pending = false;
            }
            continue;
        }
        if (i < matched && target[i]) {
            file[*target[i]] = entries[i];
        }
        if (pending) {
            file.back() = padded(file.back(), row_size);  // appended after the last whole row
            file.push_back(entries.back());
            pending = false;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const auto list = static_cast<DetailList>(input.byte() % kDetailListCount);
    const std::int32_t choice = input.int32();
    const std::uint8_t command = input.byte();
    const Bytes table = input.rest();
    const DetailLayout& layout = detailLayout(list);
    const std::size_t row_size = layout.row_size;
    ScratchDatabase& scratch = ScratchDatabase::instance();
    scratch.writeAll(newHeader(), {});
    scratch.write(layout.file, table);
    const std::filesystem::path& path = scratch.paths().file(layout.file);

    QuietSink sink;
    Database database(scratch.paths(), sink);
    DetailTables lists(database);
    DetailTable& details = lists.table(list);

    Rows file = splitRows(table, row_size);
    // Mostly a film that has rows here, sometimes any id.
    std::int32_t film_id = choice;
    if (!file.empty() && (command & 0x80) == 0) {
        film_id =
            int32At(padded(file[static_cast<std::uint32_t>(choice) % file.size()], row_size), 4);
    }
    details.loadRows(film_id);
    Rows rows = rowsOfFilm(file, row_size, film_id);
    require(listRows(lists, list) == rows, "LoadRows lists the film's rows in file order");
    require(details.countFileRows() == file.size(), "CountFileRows counts a partial row");

    switch (command & 0x03) {
        case 0: {  // "Zapisz" with nothing changed
            details.saveRows();
            modelSave(file, rows, rows, false, row_size);
            break;
        }
        case 1: {  // "Nowy", then "Zapisz"
            std::int32_t largest = 0;
            for (const Bytes& stored : file) {
                largest = std::max(largest, int32At(padded(stored, row_size), 0));
            }
            const bool numbered = details.newRow(film_id);
            modelSave(file, rows, rows, false, row_size);  // New saves first
            const Rows loaded = rows;                      // as the save left them
            if (largest == std::numeric_limits<std::int32_t>::max()) {
                require(!numbered && details.rowCount() == rows.size(),
                        "New refuses when no ID is left");
                break;
            }
            require(numbered && details.rowCount() == rows.size() + 1, "New adds one row");
            const Rows now = listRows(lists, list);
            require(int32At(now.back(), 0) == largest + 1,
                    "New takes one more than the largest stored ID");
            rows.push_back(now.back());
            details.saveRows();
            modelSave(file, rows, loaded, true, row_size);
            require(!details.new_row_pending, "the save writes the pending row");
            break;
        }
        default: {  // "Usuń" on one of the film's rows
            if (rows.empty()) {
                return 0;
            }
            const std::size_t item = static_cast<std::uint32_t>(choice >> 8) % rows.size();
            require(details.deleteRow(item, film_id), "a stored row can be deleted");
            // The item's own row goes (the film's rows are listed in file order); every other
            // row stays, in order.
            Rows kept;
            std::size_t of_film = 0;
            for (const Bytes& row : file) {
                const Bytes whole = padded(row, row_size);
                if (int32At(whole, 4) == film_id && of_film++ == item) {
                    continue;
                }
                kept.push_back(whole);
            }
            file = kept;
            require(listRows(lists, list) == rowsOfFilm(file, row_size, film_id),
                    "after a delete the list shows the film's remaining rows");
            break;
        }
    }
    require(readFile(path) == joined(file), "the table file is as the rules say");
    return 0;
}

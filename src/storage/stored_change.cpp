/*
 * Builds change records for table files: a row removal captures the table's length, stamp and row
 * bytes before replacement and its new length and stamp after, and a row patch is trimmed to its
 * differing bytes.
 */
#include "storage/stored_change.h"

#include <algorithm>

#include "storage/posix_file.h"

namespace ordavo {

FileChange removalOf(const PosixFile& table, DataFile file, std::uint64_t row_offset,
                     std::size_t row_size) {
    FileChange change;
    change.file = file;
    change.shape = FileChange::Shape::RowRemoved;
    change.length_before = table.size();
    change.stamp_before = stampOf(table);
    change.row_offset = row_offset;
    change.row_size = row_size;
    change.removed.resize(row_size);
    // Shrinks to the count readAt returned, so a short trailing row keeps only the bytes the table
    // held.
    change.removed.resize(table.readAt(change.removed.data(), row_size, row_offset));
    return change;
}

// Completes what removalOf began, with the replacement table's length and stamp.
void removalDone(const PosixFile& replaced, FileChange& change) {
    change.length_after = replaced.size();
    change.stamp_after = stampOf(replaced);
}

bool trimToChange(RowPatch& patch, std::uint64_t length_before) {
    if (patch.row_offset + patch.row_size > length_before ||
        patch.before.size() != patch.after.size()) {
        return true;  // the row reached past the table's end: all of it is kept
    }
    const auto first = std::mismatch(patch.before.begin(), patch.before.end(), patch.after.begin());
    if (first.first == patch.before.end()) {
        return false;
    }
    // For 10-byte rows differing at bytes 3 and 6, begin is 3 and the reverse mismatch lies 3 from
    // the end, so end is 7: bytes 3 to 6 stay, start advances by 3.
    const auto last =
        std::mismatch(patch.before.rbegin(), patch.before.rend(), patch.after.rbegin());
    const auto begin = static_cast<std::size_t>(first.first - patch.before.begin());
    const auto end =
        patch.before.size() - static_cast<std::size_t>(last.first - patch.before.rbegin());
    patch.start += begin;
    patch.before =
        std::vector<unsigned char>(patch.before.begin() + static_cast<std::ptrdiff_t>(begin),
                                   patch.before.begin() + static_cast<std::ptrdiff_t>(end));
    patch.after =
        std::vector<unsigned char>(patch.after.begin() + static_cast<std::ptrdiff_t>(begin),
                                   patch.after.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

}  // namespace ordavo

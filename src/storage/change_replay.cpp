#include "storage/change_replay.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "storage/database.h"
#include "storage/posix_file.h"
#include "storage/row_copier.h"
#include "storage/write_batch.h"

namespace ordavo {

namespace {

bool holdsBytes(const PosixFile& file, std::uint64_t offset,
                const std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> found(bytes.size());
    return file.readAt(found.data(), found.size(), offset) == bytes.size() && found == bytes;
}

// How often each row of a change is written: a row written twice in one change is checked by
// its stamps only, since what it held between the two writes is on no file.
std::map<std::uint64_t, int> rowWrites(const FileChange& file) {
    std::map<std::uint64_t, int> writes;
    for (const RowPatch& patch : file.rows) {
        ++writes[patch.row_offset];
    }
    return writes;
}

bool fileHolds(const Database& database, const FileChange& change, bool forward) {
    const PosixFile file(database.paths().file(change.file), PosixFile::Mode::Read);
    if (file.size() != (forward ? change.length_before : change.length_after)) {
        return false;
    }
    if (change.shape == FileChange::Shape::RowRemoved) {
        return !forward || holdsBytes(file, change.row_offset, change.removed);
    }
    const std::map<std::uint64_t, int> writes = rowWrites(change);
    for (const RowPatch& patch : change.rows) {
        if (writes.at(patch.row_offset) > 1) {
            continue;
        }
        const std::uint64_t at = patch.row_offset + patch.start;
        if (!holdsBytes(file, at, forward ? patch.before : patch.after)) {
            return false;
        }
    }
    return true;
}

// The rows of `change` written again with their images, whole, in one batch.
void replayRows(Database& database, const std::vector<const FileChange*>& files, bool forward,
                bool& stored) {
    WriteBatch batch(database);
    batch.onCommitted([&stored] { stored = true; });
    for (const FileChange* change : files) {
        const PosixFile file(database.paths().file(change->file), PosixFile::Mode::Read);
        // Each row is read once and patched in memory, in the order the change wrote it (taking
        // back: the reverse), then written once.
        std::map<std::uint64_t, std::vector<unsigned char>> built;
        std::vector<std::uint64_t> order;
        const auto patch_row = [&](const RowPatch& patch) {
            auto [row, added] = built.try_emplace(patch.row_offset);
            if (added) {
                row->second.assign(patch.row_size, 0);
                file.readAt(row->second.data(), patch.row_size, patch.row_offset);
                order.push_back(patch.row_offset);
            }
            const std::vector<unsigned char>& image = forward ? patch.after : patch.before;
            std::copy(image.begin(), image.end(),
                      row->second.begin() + static_cast<std::ptrdiff_t>(patch.start));
        };
        if (forward) {
            std::for_each(change->rows.begin(), change->rows.end(), patch_row);
        } else {
            std::for_each(change->rows.rbegin(), change->rows.rend(), patch_row);
        }
        // Taking an append back cuts the table to its old end; the rows past it need no write.
        const std::uint64_t length = forward ? change->length_after : change->length_before;
        for (const std::uint64_t offset : order) {
            if (offset < length) {
                batch.add(change->file, offset, built[offset].data(), built[offset].size());
            }
        }
        if (length < file.size()) {
            batch.cut(change->file, length);
        }
    }
    batch.commit();
}

// The table replaced by a copy without the row (doing the delete again, as it was done) or with
// it back at its place (taking the delete back).
void replayRemoval(Database& database, const FileChange& change, bool forward) {
    const std::filesystem::path& path = database.paths().file(change.file);
    TableKeeper& keeper = database.keeper(change.file);
    PosixFile old_table(path, PosixFile::Mode::ReadWrite);
    const FileStamp before = stampOf(old_table);
    const std::uint64_t length = old_table.size();
    keeper.forget();
    replaceFile(path, [&](PosixFile& temp) {
        if (forward) {
            RowCopier copier(old_table, temp, change.row_size);
            for (std::uint64_t offset = 0; offset < length; offset += change.row_size) {
                if (offset == change.row_offset) {
                    copier.drop();
                } else {
                    copier.keep(offset);
                }
            }
            copier.finish();
            return;
        }
        const std::uint64_t at = std::min(change.row_offset, length);
        temp.copyFrom(old_table, 0, 0, at);
        temp.writeAt(change.removed.data(), change.removed.size(), at);
        temp.copyFrom(old_table, at, at + change.removed.size(), length - at);
        // The copy without the row padded a trailing partial row whole: cut back to the old end.
        if (at + change.removed.size() + (length - at) > change.length_before) {
            temp.truncate(change.length_before);
        }
    });
    old_table.closeInBackground();
    const PosixFile replaced(path, PosixFile::Mode::Read);
    keeper.ownReplace(replaced, nullptr);
    if (ChangeRecorder* recorder = database.recorder()) {
        FileChange told;
        told.file = change.file;
        told.shape = FileChange::Shape::RowRemoved;
        told.length_before = length;
        told.length_after = replaced.size();
        told.stamp_before = before;
        told.stamp_after = stampOf(replaced);
        recorder->stored({std::nullopt, {std::move(told)}});
    }
}

}  // namespace

bool holdsChange(const Database& database, const StoredChange& change, bool forward) {
    return std::all_of(change.files.begin(), change.files.end(),
                       [&](const FileChange& file) { return fileHolds(database, file, forward); });
}

void replayChange(Database& database, const StoredChange& change, bool forward, bool& stored) {
    std::vector<const FileChange*> rows;
    for (const FileChange& file : change.files) {
        if (file.file != DataFile::Header && file.shape == FileChange::Shape::Rows) {
            rows.push_back(&file);
        }
    }
    if (!rows.empty()) {
        replayRows(database, rows, forward, stored);
    }
    for (const FileChange& file : change.files) {
        if (file.shape == FileChange::Shape::RowRemoved) {
            // No record may ever be written into the copy, whose rows stand at other offsets.
            settleRedo(database.paths());
            replayRemoval(database, file, forward);
        }
    }
}

}  // namespace ordavo

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/file_names.h"
#include "storage/file_stamp.h"
#include "storage/page_handover.h"

namespace ordavo {

// What a write of the user's stands for, so that it can be named and shown again.
enum class ChangeKind {
    SaveFilm,     // a film row written over (with its detail rows)
    NewFilm,      // a film row appended
    DeleteFilm,   // a film row removed from the film table
    SaveRows,     // a list's rows written
    DeleteRow,    // a list's row removed from its table
    AttachCover,  // a film saved with a new cover path
    RemoveCover,  // a film saved with a cover path emptied
};

struct ChangeSubject {
    ChangeKind kind = ChangeKind::SaveFilm;
    std::int32_t film_id = 0;
    std::u16string film_title;
    DetailList list = DetailList::Reviews;  // for SaveRows and DeleteRow
};

// One whole row that a write put into a table, reduced to the bytes it changed: `before` held
// what was there (shorter, or empty, where the table ended), `after` what was written, both
// from `row_offset + start`. A row that reaches past the table's old end keeps the whole row.
struct RowPatch {
    std::uint64_t row_offset = 0;
    std::size_t row_size = 0;
    std::size_t start = 0;
    std::vector<unsigned char> before;
    std::vector<unsigned char> after;
};

// What one storage verb did to one table file, with what it takes to do it again or take it back.
struct FileChange {
    enum class Shape {
        Rows,        // rows written in place or appended (`rows`)
        RowRemoved,  // the table replaced by a copy without the row `removed` at `row_offset`
    };
    DataFile file = DataFile::Films;
    Shape shape = Shape::Rows;
    std::uint64_t length_before = 0;
    std::uint64_t length_after = 0;
    // The file as the verb found it and as it left it.
    FileStamp stamp_before;
    FileStamp stamp_after;
    std::vector<RowPatch> rows;
    std::uint64_t row_offset = 0;
    std::size_t row_size = 0;
    std::vector<unsigned char> removed;  // the removed row's bytes (a trailing row may be short)
};

// The files one storage verb of this program wrote. With a subject, it is a change of the user's
// and its images are complete; without one (a replay, the header's counter, a write that told
// nothing of itself) only the files and their stamps are filled in.
struct StoredChange {
    std::optional<ChangeSubject> subject;
    std::vector<FileChange> files;
};

// Told of every write the storage verbs of this program make into the open database's tables.
// Called on the thread that wrote, under the database lock, after the write is durable.
class ChangeRecorder {
public:
    virtual ~ChangeRecorder() = default;
    virtual void stored(StoredChange change) = 0;
    // A write into `file` failed part way: what the file holds is not known any more.
    virtual void writeFailed(DataFile file) = 0;
    // A write into `file` failed and was taken back: the file holds what it held when its stamp
    // was `before`, though the stamp is `after` now.
    virtual void writeUndone(DataFile file, const FileStamp& before, const FileStamp& after) = 0;
};

class PosixFile;

// The record of a table about to be replaced by a copy without the row at `row_offset`: its
// length, stamp and the row's bytes. removalDone fills in the new table's length and stamp.
FileChange removalOf(const PosixFile& table, DataFile file, std::uint64_t row_offset,
                     std::size_t row_size);
void removalDone(const PosixFile& replaced, FileChange& change);

// Whether the bytes of `patch.before` differ from `patch.after` anywhere: trims a captured row to
// the span that changed. Returns false when nothing changed.
bool trimToChange(RowPatch& patch, std::uint64_t length_before);

}  // namespace ordavo

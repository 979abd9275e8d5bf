#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "storage/database_paths.h"
#include "storage/stored_change.h"

namespace ordavo {

class Database;
class PosixFile;

// The writes of one command into the database's files (rows written in place or appended, the
// header's counter), made durable together so that neither a kill nor a power cut leaves a row
// half written, and a command returns only once what it wrote would survive a cut.
//
// The database's redo record ("KR.redo") is a log of the commands written since every file was
// last flushed. commit() appends the command's changes to it as one entry with one write and
// flushes it — from then on the command survives any cut — and then writes the changes into
// their files without flushing them. Once the log has grown past a few megabytes, and before a
// table is replaced as a whole (settleRedo), a checkpoint flushes every file written and empties
// the log. After a kill or power cut, recoverRedo writes every whole entry into its files again
// — the same bytes at the same offsets, so an entry whose changes are there already does no harm
// — flushes them and empties the log; an entry torn by the cut was never followed by a change
// to a file, and is dropped with everything after it.
struct RedoLogState;

class WriteBatch {
public:
    // The files' keepers are told of every row written (see table_keeper.h).
    explicit WriteBatch(Database& database);
    // Without a database object, no keeper is told (a test's or a tool's writes).
    explicit WriteBatch(const DatabasePaths& paths) : m_paths(paths) {}

    // `size` bytes at `offset` of `file`, copied now: one whole row. Changes to one file are
    // written in the order added.
    void add(DataFile file, std::uint64_t offset, const void* data, std::size_t size);
    // Cuts `file` to `length` bytes, in its place among the changes.
    void cut(DataFile file, std::uint64_t length);
    // The batch is a change of the user's: the database's recorder is given what it wrote over
    // with what it wrote, so that it can be taken back. Without it, the recorder is told only
    // which files were written.
    void describe(ChangeSubject subject) { m_subject = std::move(subject); }
    bool empty() const { return m_writes.empty(); }

    // Called once the command is stored, in the order given: what was derived from the files
    // (indexes, kept ids) catches up with the writes. Also when commit then throws (see commit).
    void onCommitted(std::function<void()> done) { m_committed.push_back(std::move(done)); }
    // Called when commit throws with nothing of the command written, before the exception
    // leaves it: what was derived from the files is to be read again.
    void onFailed(std::function<void()> failed) { m_failed.push_back(std::move(failed)); }

    // Writes everything durably (see above); nothing to do for an empty batch. Call under the
    // database lock. On failure throws FileError naming the first file written, with every file
    // as it was: what the command wrote over is written back, what it appended cut off, and its
    // entry cut off the log, durably, so that the failed command is never finished later. Should
    // putting back fail too, the command is finished whole from its entry instead (then, or
    // before anything else is written): the onCommitted calls are made before the FileError is
    // thrown, the onFailed calls only when nothing of the command stays.
    void commit();
    // The same, stopped by a test at a step: `stop` is called after the step and may throw.
    enum class Step { RecordWritten, FilesWritten };
    void commit(const std::function<void(Step)>& stop);

private:
    struct Written;
    enum class Settled {
        TakenBack,    // every file as it was, the entry gone from the log
        FinishedNow,  // done whole from the entry after all, and flushed
        FinishLater,  // the entry stands, to be finished before anything else is done
        Torn,         // neither (the entry lost and the put back failed): nothing is known
    };

    void commitSteps(const std::function<void(Step)>& stop);
    // The command's log entry, in the log's epoch and sequence.
    std::vector<unsigned char> encodeEntry(const RedoLogState& state) const;
    // Writes the entry at the log's end and flushes it; the log's state follows only then.
    void appendEntry(RedoLogState& state, const std::vector<unsigned char>& entry);
    // Writes the changes into their files, keeping in `written` what it takes to put them back.
    void writeChanges(RedoLogState& state, Written& written);
    // After a failure of the entry at `at` (number `sequence`) or of its changes: takes the
    // command back whole, or else finishes it whole (see commit), and tells the keepers and the
    // recorder.
    Settled settleFailure(RedoLogState& state, std::uint64_t at, std::uint64_t sequence,
                          Written& written);
    // Cuts the log back to `at`, durably. False when that failed (the log is then read again
    // before it is used).
    bool cutEntryOff(RedoLogState& state, std::uint64_t at, std::uint64_t sequence);
    static void runAll(const std::vector<std::function<void()>>& calls);

    struct Change {
        DataFile file;
        std::uint64_t offset;  // for a cut, the new length
        std::vector<unsigned char> bytes;
        bool cut = false;
    };
    // What a change writes over or cuts off, and the file's length before it.
    struct Overwritten {
        DataFile file;
        std::uint64_t offset;
        std::vector<unsigned char> bytes;
        std::uint64_t length;
    };
    static Overwritten overwrittenBy(const PosixFile& file, const Change& change);
    // Writes back what the changes wrote over, the last first, cuts what they appended and
    // flushes the files. Returns false when that failed too.
    static bool putBack(const std::map<DataFile, std::unique_ptr<PosixFile>>& files,
                        const std::vector<Overwritten>& overwritten);
    // What the recorder is told of each file written, filled in as the changes are written.
    void recordBefore(const Change& change, const std::vector<unsigned char>& before,
                      FileChange& record) const;
    void tellRecorder(std::vector<FileChange> files) const;

    const DatabasePaths& m_paths;
    Database* m_database = nullptr;
    std::vector<Change> m_writes;
    std::optional<ChangeSubject> m_subject;
    std::vector<std::function<void()>> m_committed;
    std::vector<std::function<void()>> m_failed;
};

// Finishes the commands of a log this process did not write itself (left by a killed program, a
// power cut, or another program): every whole entry is written into its files, they are flushed
// and the log is emptied. Returns whether any file was written (whatever was derived from the
// files must be read again). Also finishes a record left by an older version of the program
// beside a table. Does nothing for a log that holds only this process's own commands. Call under
// the database lock, when a database is opened and before anything is read for a write. Throws
// FileError (the log then stays, to be finished next time).
//
// `own_rewrites`: when the log held only this process's own commands, left to be written again
// after one of its writes or flushes failed, the tables written, with their stamps before and
// after; what they hold is what this process's commands left in them, the failed one's tables
// apart (the caller knows them).
struct RewrittenFile {
    DataFile file;
    FileStamp before;
    FileStamp after;
};
bool recoverRedo(const DatabasePaths& paths, std::vector<RewrittenFile>* own_rewrites = nullptr);

// Whether a failure of this process's own left the log to be written into the files again
// before they are read for anything that is to be shown or written.
bool mustFinishRedo(const DatabasePaths& paths);

// Whether the log holds commands whose changes a kill or power cut may have left unwritten or
// unflushed (finished when the database is next opened).
bool hasPendingRedo(const DatabasePaths& paths);

// A checkpoint (every file written flushed, the log emptied, durably): before a table is replaced
// as a whole, after whose rename an entry's offsets would point into other rows, and when the
// program lets go of a database. Call under the database lock. Throws FileError.
void settleRedo(const DatabasePaths& paths);

}  // namespace ordavo

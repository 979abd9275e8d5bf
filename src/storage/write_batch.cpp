#include "storage/write_batch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "storage/database.h"
#include "storage/file_error.h"
#include "storage/file_stamp.h"
#include "storage/posix_file.h"
#include "storage/row_redo.h"

namespace ordavo {

// The record's integers are stored as the machine holds them, like the tables' own.
static_assert(std::endian::native == std::endian::little);

namespace {

// The redo record is a log of the commands written since the files were last all flushed: one
// entry per command, appended at its end. An entry:
//   magic "ORDREDO" NUL (8 bytes), version (u32), number of changes (u32), entry length (u64),
//   the log's epoch (u64), the entry's sequence number in it (u64, from 0);
//   per change: data file (u32, its DataFile number), kind (u32: 0 the bytes are written at the
//   offset, 1 the file is cut to the offset's length, with no bytes), offset (u64), size (u64),
//   the bytes;
//   checksum (u64) over everything before it.
// The log is emptied (cut to 0 bytes) at a checkpoint, after every file written was flushed, and
// the next entry begins a new epoch, so that an entry of an older epoch left behind a shorter one
// is never taken for part of the log.
constexpr unsigned char kMagic[8] = {'O', 'R', 'D', 'R', 'E', 'D', 'O', '\0'};
constexpr std::uint32_t kVersion = 3;
constexpr std::size_t kHeadSize = 8 + 4 + 4 + 8 + 8 + 8;
constexpr std::size_t kChangeHeadSize = 4 + 4 + 8 + 8;
constexpr std::size_t kChecksumSize = 8;
constexpr std::uint32_t kWriteKind = 0;
constexpr std::uint32_t kCutKind = 1;
// Past this length a commit ends with a checkpoint, which bounds the log and its replay.
constexpr std::uint64_t kCheckpointLength = std::uint64_t{4} << 20;

template <class T>
void put(std::vector<unsigned char>& out, T value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

template <class T>
T get(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

struct RecordedChange {
    DataFile file;
    std::uint64_t offset;
    const unsigned char* bytes;
    std::size_t size;
    bool cut;
};

struct Entry {
    std::uint64_t epoch;
    std::uint64_t sequence;
    std::size_t length;
    std::vector<RecordedChange> changes;
};

// The entry at `at` of `log`, pointing into it; nothing when there is none (torn, foreign, the
// end of the log).
std::optional<Entry> parseEntry(const std::vector<unsigned char>& log, std::size_t at) {
    if (log.size() - at < kHeadSize + kChecksumSize ||
        std::memcmp(log.data() + at, kMagic, 8) != 0 ||
        get<std::uint32_t>(log.data() + at + 8) != kVersion) {
        return std::nullopt;
    }
    const unsigned char* entry = log.data() + at;
    const auto length = get<std::uint64_t>(entry + 16);
    if (length < kHeadSize + kChecksumSize || length > log.size() - at) {
        return std::nullopt;
    }
    const auto body = static_cast<std::size_t>(length) - kChecksumSize;
    if (get<std::uint64_t>(entry + body) != redoChecksum(entry, body)) {
        return std::nullopt;
    }
    Entry parsed{get<std::uint64_t>(entry + 24),
                 get<std::uint64_t>(entry + 32),
                 static_cast<std::size_t>(length),
                 {}};
    const std::uint32_t count = get<std::uint32_t>(entry + 12);
    std::size_t pos = kHeadSize;
    for (std::uint32_t k = 0; k < count; ++k) {
        if (body - pos < kChangeHeadSize) {
            return std::nullopt;
        }
        const auto file = get<std::uint32_t>(entry + pos);
        const auto kind = get<std::uint32_t>(entry + pos + 4);
        const auto offset = get<std::uint64_t>(entry + pos + 8);
        const auto bytes = get<std::uint64_t>(entry + pos + 16);
        pos += kChangeHeadSize;
        constexpr auto kMaxOffset =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (file >= kDataFileCount || bytes > body - pos || offset > kMaxOffset - bytes ||
            kind > kCutKind || (kind == kCutKind && bytes != 0)) {
            return std::nullopt;
        }
        parsed.changes.push_back({static_cast<DataFile>(file), offset, entry + pos,
                                  static_cast<std::size_t>(bytes), kind == kCutKind});
        pos += static_cast<std::size_t>(bytes);
    }
    if (pos != body) {
        return std::nullopt;
    }
    return parsed;
}

// The whole entries of the log, in order: from the first, those of its epoch in sequence.
std::vector<Entry> parseLog(const std::vector<unsigned char>& log) {
    std::vector<Entry> entries;
    std::size_t at = 0;
    while (const std::optional<Entry> entry = parseEntry(log, at)) {
        if (!entries.empty() && (entry->epoch != entries.front().epoch ||
                                 entry->sequence != entries.back().sequence + 1)) {
            break;
        }
        if (entries.empty() && entry->sequence != 0) {
            break;
        }
        entries.push_back(*entry);
        at += entry->length;
    }
    return entries;
}

std::vector<unsigned char> readAll(const PosixFile& file) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(file.size()));
    bytes.resize(file.readAt(bytes.data(), bytes.size(), 0));
    return bytes;
}

}  // namespace

// What this process knows of a database's log between commands: where the next entry goes, in
// which epoch, and which files its entries have written without a flush. Checked against the log
// file before each use; another program's writes make it read the log again.
struct RedoLogState {
    std::uint64_t epoch = 0;
    std::uint64_t next_sequence = 0;
    std::uint64_t length = 0;
    std::set<DataFile> unflushed;
    std::optional<FileStamp> stamp;  // of the log as this process left it; none: no log file
    // The log is to be written into the files again before anything else is done with them (a
    // write or flush of this process's failed); `own`: it holds only this process's commands.
    bool must_finish = false;
    bool own = false;
};

namespace {

using LogState = RedoLogState;

// The log file's stamp now; none when there is no log.
std::optional<FileStamp> logStamp(const std::filesystem::path& path) {
    if (!pathExists(path)) {
        return std::nullopt;
    }
    return stampOf(PosixFile(path, PosixFile::Mode::Read));
}

std::map<std::filesystem::path, LogState>& logStates() {
    static std::map<std::filesystem::path, LogState> states;
    return states;
}

// The log of `paths` is to be written into the files again before anything else is done with
// them; `own`: it holds only this process's commands, whose changes the files hold already.
void mustFinish(const DatabasePaths& paths, bool own) {
    RedoLogState& state = logStates()[paths.redo_record];
    state.must_finish = true;
    state.own = own;
}

// Whether this process can use what it knows of the log without reading it again.
bool inStep(const std::filesystem::path& log_path) {
    const auto& states = logStates();
    const auto found = states.find(log_path);
    return found != states.end() && !found->second.must_finish &&
           found->second.stamp == logStamp(log_path);
}

std::uint64_t newEpoch() {
    static std::mt19937_64 random{std::random_device{}()};
    return random();
}

// Flushes every file the log's entries wrote and empties the log, durably: nothing in it is
// needed any more.
void checkpoint(const DatabasePaths& paths, LogState& state, bool own = true) {
    try {
        for (DataFile file : state.unflushed) {
            PosixFile(paths.file(file), PosixFile::Mode::ReadWrite).dataSync();
        }
        state.unflushed.clear();
        if (pathExists(paths.redo_record)) {
            PosixFile log(paths.redo_record, PosixFile::Mode::ReadWrite);
            if (log.size() > 0) {
                log.truncate(0);
                log.dataSync();
            }
        }
    } catch (const FileError&) {
        // A flush that failed may have dropped what it was to write, and the same flush tried
        // again may then succeed without it: the log, which holds every change since the last
        // checkpoint, is written into the files again before anything else is.
        state.must_finish = true;
        state.own = own;
        throw;
    }
    state.epoch = newEpoch();
    state.next_sequence = 0;
    state.length = 0;
    state.stamp = logStamp(paths.redo_record);
}

bool finishLog(const DatabasePaths& paths, std::vector<RewrittenFile>* own_rewrites);

// The log state of the database, valid for the log as it is now: read again (and the log
// finished) when this process has none yet, another program changed the log, or a failure of
// its own left it to be finished.
LogState& currentState(const DatabasePaths& paths) {
    if (!inStep(paths.redo_record)) {
        finishLog(paths, nullptr);
    }
    return logStates()[paths.redo_record];
}

// Whether the whole entry that was to be written at `at` stands in the log. A log that cannot
// be read is taken to hold it: whoever reads it next finishes the command.
bool entryStands(const DatabasePaths& paths, std::uint64_t at) {
    try {
        if (!pathExists(paths.redo_record)) {
            return false;
        }
        const PosixFile log(paths.redo_record, PosixFile::Mode::Read);
        std::uint64_t position = 0;
        for (const Entry& entry : parseLog(readAll(log))) {
            if (position == at) {
                return true;
            }
            position += entry.length;
        }
        return false;
    } catch (const FileError&) {
        return true;
    }
}

}  // namespace

// What writeChanges has done so far: the files opened, with their lengths and stamps before the
// command, what each change wrote over, the recorder's images and the rows written.
struct WriteBatch::Written {
    std::map<DataFile, std::unique_ptr<PosixFile>> files;
    std::map<DataFile, std::uint64_t> old_lengths;
    std::map<DataFile, FileStamp> stamps_before;
    std::vector<Overwritten> overwritten;
    std::map<DataFile, FileChange> records;
    std::map<DataFile, std::vector<std::uint64_t>> rows;
    std::set<DataFile> cut_files;

    // Once every change is written: the keepers follow the rows written and the recorder is told.
    void tell(const WriteBatch& batch);
};

WriteBatch::WriteBatch(Database& database) : m_paths(database.paths()), m_database(&database) {}

void WriteBatch::add(DataFile file, std::uint64_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_writes.push_back({file, offset, std::vector<unsigned char>(bytes, bytes + size)});
}

void WriteBatch::cut(DataFile file, std::uint64_t length) {
    m_writes.push_back({file, length, {}, true});
}

void WriteBatch::commit() {
    commit({});
}

void WriteBatch::commit(const std::function<void(Step)>& stop) {
    try {
        commitSteps(stop);
    } catch (const FileError&) {
        throw;
    } catch (...) {
        // Cut short by something else than a file error: which of the files were written is not
        // known any more, so the log is finished again before the next write, as after a kill.
        logStates().erase(m_paths.redo_record);
        throw;
    }
}

void WriteBatch::runAll(const std::vector<std::function<void()>>& calls) {
    for (const auto& call : calls) {
        call();
    }
}

void WriteBatch::commitSteps(const std::function<void(Step)>& stop) {
    if (m_writes.empty()) {
        runAll(m_committed);
        return;
    }
    LogState& state = currentState(m_paths);
    // 0. A long log is emptied first, by a checkpoint: a flush that fails then fails the command
    // before anything of it is written.
    if (state.length > kCheckpointLength) {
        checkpoint(m_paths, state);
    }
    const std::uint64_t at = state.length;
    const std::uint64_t sequence = state.next_sequence;
    Written written;
    try {
        // 1. The entry, on the device before any file is touched: then the command is durable,
        // as the log finishes it after any cut.
        appendEntry(state, encodeEntry(state));
        if (stop) {
            stop(Step::RecordWritten);
        }
        // 2. The changes, written; their files are flushed at the next checkpoint.
        writeChanges(state, written);
    } catch (const FileError& error) {
        if (settleFailure(state, at, sequence, written) == Settled::FinishedNow) {
            runAll(m_committed);
            return;
        }
        if (error.path() == m_paths.redo_record) {
            // The user knows the table being written, not the log.
            throw FileError(m_paths.file(m_writes.front().file), error.operation(),
                            error.errorNumber());
        }
        throw;
    }
    if (stop) {
        stop(Step::FilesWritten);
    }
    written.tell(*this);
    runAll(m_committed);
}

std::vector<unsigned char> WriteBatch::encodeEntry(const RedoLogState& state) const {
    std::size_t length = kHeadSize + kChecksumSize;
    for (const Change& change : m_writes) {
        length += kChangeHeadSize + change.bytes.size();
    }
    std::vector<unsigned char> entry(std::begin(kMagic), std::end(kMagic));
    entry.reserve(length);
    put(entry, kVersion);
    put(entry, static_cast<std::uint32_t>(m_writes.size()));
    put(entry, static_cast<std::uint64_t>(length));
    put(entry, state.epoch);
    put(entry, state.next_sequence);
    for (const Change& change : m_writes) {
        put(entry, static_cast<std::uint32_t>(change.file));
        put(entry, change.cut ? kCutKind : kWriteKind);
        put(entry, change.offset);
        put(entry, static_cast<std::uint64_t>(change.bytes.size()));
        entry.insert(entry.end(), change.bytes.begin(), change.bytes.end());
    }
    put(entry, redoChecksum(entry.data(), entry.size()));
    return entry;
}

void WriteBatch::appendEntry(RedoLogState& state, const std::vector<unsigned char>& entry) {
    const std::filesystem::path& log_path = m_paths.redo_record;
    const bool is_new = !pathExists(log_path);
    PosixFile log(log_path, is_new ? PosixFile::Mode::CreateNew : PosixFile::Mode::ReadWrite);
    log.writeAt(entry.data(), entry.size(), state.length);
    log.dataSync();
    if (is_new) {
        syncFolder(m_paths.database_folder);  // its name, too, must survive a cut
    }
    state.stamp = stampOf(log);
    state.length += entry.size();
    ++state.next_sequence;
}

void WriteBatch::recordBefore(const Change& change, const std::vector<unsigned char>& before,
                              FileChange& record) const {
    if (!m_subject || change.cut) {
        return;
    }
    record.rows.push_back({change.offset, change.bytes.size(), 0, before, change.bytes});
}

WriteBatch::Overwritten WriteBatch::overwrittenBy(const PosixFile& file, const Change& change) {
    const std::uint64_t length = file.size();
    Overwritten kept{change.file, change.offset, {}, length};
    if (change.offset < length) {
        const std::uint64_t end =
            change.cut ? length
                       : std::min<std::uint64_t>(length, change.offset + change.bytes.size());
        kept.bytes.resize(static_cast<std::size_t>(end - change.offset));
        kept.bytes.resize(file.readAt(kept.bytes.data(), kept.bytes.size(), change.offset));
    }
    return kept;
}

bool WriteBatch::putBack(const std::map<DataFile, std::unique_ptr<PosixFile>>& files,
                         const std::vector<Overwritten>& overwritten) {
    try {
        std::vector<unsigned char> now;
        for (auto it = overwritten.rbegin(); it != overwritten.rend(); ++it) {
            PosixFile& file = *files.at(it->file);
            // Bytes the failed write never changed are left alone: a write past a size limit
            // fails again in the same place.
            now.assign(it->bytes.size(), 0);
            now.resize(file.readAt(now.data(), now.size(), it->offset));
            if (now != it->bytes) {
                file.writeAt(it->bytes.data(), it->bytes.size(), it->offset);
            }
            if (file.size() > it->length) {
                file.truncate(it->length);
            }
        }
        for (const auto& [which, file] : files) {
            if (file) {
                file->dataSync();
            }
        }
        return true;
    } catch (const FileError&) {
        return false;  // the first failure is the one reported
    }
}

void WriteBatch::tellRecorder(std::vector<FileChange> files) const {
    ChangeRecorder* recorder = m_database ? m_database->recorder() : nullptr;
    if (!recorder) {
        return;
    }
    StoredChange change{m_subject, std::move(files)};
    if (m_subject) {
        for (FileChange& file : change.files) {
            std::erase_if(file.rows, [&](RowPatch& patch) {
                return !trimToChange(patch, file.length_before);
            });
        }
    }
    recorder->stored(std::move(change));
}

void WriteBatch::writeChanges(RedoLogState& state, Written& written) {
    const bool recording = m_database && m_database->recorder();
    for (const Change& change : m_writes) {
        auto& file = written.files[change.file];
        if (!file) {
            file =
                std::make_unique<PosixFile>(m_paths.file(change.file), PosixFile::Mode::ReadWrite);
            written.old_lengths[change.file] = file->size();
            written.stamps_before[change.file] = stampOf(*file);
        }
        // Kept before the change is tried, so that a change that fails half way is put back
        // too.
        written.overwritten.push_back(overwrittenBy(*file, change));
        if (recording) {
            recordBefore(change, written.overwritten.back().bytes, written.records[change.file]);
        }
        if (change.cut) {
            file->truncate(change.offset);
            written.cut_files.insert(change.file);
        } else {
            file->writeAt(change.bytes.data(), change.bytes.size(), change.offset);
        }
        state.unflushed.insert(change.file);
        if (!change.bytes.empty()) {
            written.rows[change.file].push_back(change.offset / change.bytes.size());
        }
    }
}

void WriteBatch::Written::tell(const WriteBatch& batch) {
    Database* database = batch.m_database;
    if (!database) {
        return;
    }
    // What the program keeps of each file catches up with the rows written; a file that was cut
    // is read again.
    for (const auto& [which, file] : files) {
        if (cut_files.contains(which)) {
            database->keeper(which).forget();
        } else {
            database->keeper(which).ownRowsWritten(stamps_before[which], *file, rows[which]);
        }
    }
    if (database->recorder()) {
        std::vector<FileChange> told;
        for (const auto& [which, file] : files) {
            FileChange& record = records[which];
            record.file = which;
            record.length_before = old_lengths[which];
            record.length_after = file->size();
            record.stamp_before = stamps_before[which];
            record.stamp_after = stampOf(*file);
            told.push_back(std::move(record));
        }
        batch.tellRecorder(std::move(told));
    }
}

WriteBatch::Settled WriteBatch::settleFailure(RedoLogState& state, std::uint64_t at,
                                              std::uint64_t sequence, Written& written) {
    ChangeRecorder* recorder = m_database ? m_database->recorder() : nullptr;
    const auto forget = [&](DataFile file) {
        if (m_database) {
            m_database->keeper(file).forget();
        }
    };
    // All or nothing: what the command wrote over is put back and what it appended cut off,
    // flushed, and only then its entry (or what of it reached the log) cut off the log. A cut
    // that failed may have been made all the same: the log tells.
    const bool put_back = putBack(written.files, written.overwritten);
    bool stands = entryStands(m_paths, at);
    if (put_back && (cutEntryOff(state, at, sequence) || !(stands = entryStands(m_paths, at)))) {
        for (const auto& [which, file] : written.files) {
            forget(which);
            if (recorder && file) {
                recorder->writeUndone(which, written.stamps_before[which], stampOf(*file));
            }
        }
        runAll(m_failed);
        return Settled::TakenBack;
    }
    written.files.clear();
    if (!stands) {
        // Neither put back nor ever to be finished: what the files hold is not known.
        for (const Change& change : m_writes) {
            forget(change.file);
            if (recorder) {
                recorder->writeFailed(change.file);
            }
        }
        runAll(m_failed);
        return Settled::Torn;
    }
    // The command goes forward instead, as after a kill: from its entry, now or, failing that,
    // before anything else is done with the files. Either way it counts as done: whoever waits
    // on it learns so, and a new row it appended is not appended again.
    mustFinish(m_paths, true);
    std::vector<RewrittenFile> rewritten;
    bool finished = false;
    try {
        recoverRedo(m_paths, &rewritten);
        finished = true;
    } catch (const FileError&) {
        // The first failure is the one reported.
    }
    std::set<DataFile> own_files;
    for (const Change& change : m_writes) {
        own_files.insert(change.file);
    }
    for (const RewrittenFile& file : rewritten) {
        forget(file.file);
        if (recorder && !own_files.contains(file.file)) {
            recorder->writeUndone(file.file, file.before, file.after);
        }
    }
    for (const DataFile file : own_files) {
        forget(file);
        if (recorder) {
            recorder->writeFailed(file);  // done, but without the images of what it changed
        }
    }
    if (finished) {
        return Settled::FinishedNow;
    }
    runAll(m_committed);
    return Settled::FinishLater;
}

bool WriteBatch::cutEntryOff(RedoLogState& state, std::uint64_t at, std::uint64_t sequence) {
    try {
        PosixFile log(m_paths.redo_record, PosixFile::Mode::ReadWrite);
        if (log.size() > at) {
            log.truncate(at);
            log.dataSync();
        }
        state.length = at;
        state.next_sequence = sequence;
        state.stamp = stampOf(log);
        return true;
    } catch (const FileError&) {
        mustFinish(m_paths, true);  // read the log again before it is used
        return false;
    }
}

namespace {

void reportOwn(std::vector<RewrittenFile>* own_rewrites,
               const std::map<DataFile, std::unique_ptr<PosixFile>>& files,
               std::map<DataFile, FileStamp>& stamps_before) {
    if (!own_rewrites) {
        return;
    }
    for (const auto& [which, file] : files) {
        if (file) {
            own_rewrites->push_back({which, stamps_before[which], stampOf(*file)});
        }
    }
}

bool finishLog(const DatabasePaths& paths, std::vector<RewrittenFile>* own_rewrites) {
    bool wrote = false;
    // Left beside a table by an older version of the program.
    for (DataFile file : kAllDataFiles) {
        if (file != DataFile::Header && replayRowRedo(paths.file(file))) {
            wrote = true;
        }
    }
    LogState& state = logStates()[paths.redo_record];
    const bool own = state.must_finish && state.own;
    state = LogState{};
    std::map<DataFile, std::unique_ptr<PosixFile>> files;
    std::map<DataFile, FileStamp> stamps_before;
    try {
        if (pathExists(paths.redo_record)) {
            std::vector<unsigned char> log;
            {
                const PosixFile log_file(paths.redo_record, PosixFile::Mode::Read);
                log = readAll(log_file);
            }
            // Every whole entry is written again, in order: the same bytes at the same offsets,
            // so writing an entry whose changes are there already does no harm.
            for (const Entry& entry : parseLog(log)) {
                for (const RecordedChange& change : entry.changes) {
                    auto& file = files[change.file];
                    if (!file) {
                        file = std::make_unique<PosixFile>(paths.file(change.file),
                                                           PosixFile::Mode::ReadWrite);
                        stamps_before[change.file] = stampOf(*file);
                    }
                    if (change.cut) {
                        file->truncate(change.offset);
                    } else {
                        file->writeAt(change.bytes, change.size, change.offset);
                    }
                    state.unflushed.insert(change.file);
                    wrote = true;
                }
            }
        }
        checkpoint(paths, state, own);
    } catch (const FileError&) {
        state.must_finish = true;
        state.own = own;
        // The tables written again so far hold what they held, under new stamps, as the
        // finished ones do.
        try {
            reportOwn(own ? own_rewrites : nullptr, files, stamps_before);
        } catch (const FileError&) {
            // The first failure is the one reported; a table left unreported refuses its steps.
        }
        throw;
    }
    reportOwn(own ? own_rewrites : nullptr, files, stamps_before);
    return wrote;
}

}  // namespace

bool recoverRedo(const DatabasePaths& paths, std::vector<RewrittenFile>* own_rewrites) {
    if (inStep(paths.redo_record)) {
        return false;  // the log holds only this process's commands, whose writes are done
    }
    return finishLog(paths, own_rewrites);
}

bool hasPendingRedo(const DatabasePaths& paths) {
    for (DataFile file : kAllDataFiles) {
        if (file != DataFile::Header && hasRowRedo(paths.file(file))) {
            return true;
        }
    }
    if (!pathExists(paths.redo_record)) {
        return false;
    }
    const PosixFile log(paths.redo_record, PosixFile::Mode::Read);
    return !parseLog(readAll(log)).empty();
}

bool mustFinishRedo(const DatabasePaths& paths) {
    const auto& states = logStates();
    const auto found = states.find(paths.redo_record);
    return found != states.end() && found->second.must_finish;
}

void settleRedo(const DatabasePaths& paths) {
    LogState& state = currentState(paths);
    if (state.length > 0 || !state.unflushed.empty()) {
        checkpoint(paths, state);
    }
}

}  // namespace ordavo

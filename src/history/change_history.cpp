#include "history/change_history.h"

#include <algorithm>

#include "storage/change_replay.h"
#include "storage/database.h"
#include "storage/database_lock.h"
#include "storage/film_table.h"
#include "storage/message_sink.h"
#include "storage/posix_file.h"
#include "storage/unicode_text.h"
#include "tabs/detail_rows.h"

namespace ordavo {

namespace {

std::string quotedTitle(const ChangeSubject& subject) {
    return "„" +
           (subject.film_title.empty() ? std::string("bez tytułu") : toUtf8(subject.film_title)) +
           "”";
}

bool touches(const StoredChange& change, DataFile file) {
    return std::any_of(change.files.begin(), change.files.end(),
                       [&](const FileChange& changed) { return changed.file == file; });
}

// Whether anything of the file changed: rows with other bytes, or another length.
bool changesSomething(const FileChange& file) {
    return file.shape == FileChange::Shape::RowRemoved || !file.rows.empty() ||
           file.length_before != file.length_after;
}

// Whether taking the step back (undo) or doing it again (redo) adds a film or removes one.
std::optional<bool> addsFilm(ChangeKind kind, bool undo) {
    if (kind == ChangeKind::NewFilm) {
        return !undo;
    }
    if (kind == ChangeKind::DeleteFilm) {
        return undo;
    }
    return std::nullopt;
}

std::size_t stepBytes(const StoredChange& change) {
    std::size_t bytes = 0;
    for (const FileChange& file : change.files) {
        bytes += file.removed.size();
        for (const RowPatch& patch : file.rows) {
            bytes += patch.before.size() + patch.after.size();
        }
    }
    return bytes;
}

}  // namespace

std::string describeChange(const ChangeSubject& subject) {
    switch (subject.kind) {
        case ChangeKind::SaveFilm:
            return "zapis filmu " + quotedTitle(subject);
        case ChangeKind::NewFilm:
            return "dodanie nowego filmu (ID " + std::to_string(subject.film_id) + ")";
        case ChangeKind::DeleteFilm:
            return "usunięcie filmu " + quotedTitle(subject);
        case ChangeKind::SaveRows:
            return "zapis wierszy listy " + std::string(detailLayout(subject.list).list_title);
        case ChangeKind::DeleteRow:
            return "usunięcie wiersza listy " + std::string(detailLayout(subject.list).list_title);
        case ChangeKind::AttachCover:
            return "dołączenie okładki filmu " + quotedTitle(subject);
        case ChangeKind::RemoveCover:
            return "usunięcie okładki filmu " + quotedTitle(subject);
    }
    return {};
}

ChangeHistory::ChangeHistory(Database& database, std::size_t limit)
    : m_database(database),
      m_limit(std::max<std::size_t>(limit, 1)),
      m_generation(database.generation()) {
    m_database.setRecorder(this);
}

ChangeHistory::~ChangeHistory() {
    m_database.setRecorder(nullptr);
}

void ChangeHistory::clear() {
    m_undo.clear();
    m_redo.clear();
    m_expected = {};
    m_generation = m_database.generation();
    changed();
}

void ChangeHistory::followDatabase() {
    if (m_generation != m_database.generation()) {
        clear();  // nothing of another database's history may be written into this one
    }
}

const ChangeSubject* ChangeHistory::nextUndo() const {
    if (m_undo.empty() || m_generation != m_database.generation()) {
        return nullptr;
    }
    return &*m_undo.back().change.subject;
}

const ChangeSubject* ChangeHistory::nextRedo() const {
    if (m_redo.empty() || m_generation != m_database.generation()) {
        return nullptr;
    }
    return &*m_redo.back().change.subject;
}

std::size_t ChangeHistory::imageBytes() const {
    std::size_t bytes = 0;
    for (const Step& step : m_undo) {
        bytes += stepBytes(step.change);
    }
    for (const Step& step : m_redo) {
        bytes += stepBytes(step.change);
    }
    return bytes;
}

void ChangeHistory::changed() const {
    if (m_changed) {
        m_changed();
    }
}

void ChangeHistory::spoil(DataFile file) {
    for (Step& step : m_undo) {
        if (!step.spoiled && touches(step.change, file)) {
            step.spoiled = file;
        }
    }
    for (Step& step : m_redo) {
        if (!step.spoiled && touches(step.change, file)) {
            step.spoiled = file;
        }
    }
}

void ChangeHistory::writeFailed(DataFile file) {
    followDatabase();
    spoil(file);
    m_expected[static_cast<std::size_t>(file)].reset();
}

void ChangeHistory::writeUndone(DataFile file, const FileStamp& before, const FileStamp& after) {
    followDatabase();
    std::optional<FileStamp>& expected = m_expected[static_cast<std::size_t>(file)];
    if (expected && *expected != before) {
        spoil(file);  // someone else wrote the table before the failed write
    }
    expected = after;
}

void ChangeHistory::stored(StoredChange change) {
    followDatabase();
    // The header's counter is no part of a step: an id once issued stays issued.
    std::erase_if(change.files,
                  [](const FileChange& file) { return file.file == DataFile::Header; });
    for (const FileChange& file : change.files) {
        std::optional<FileStamp>& expected = m_expected[static_cast<std::size_t>(file.file)];
        if (expected && *expected != file.stamp_before) {
            spoil(file.file);  // someone else wrote the table since this program last did
        }
        expected = file.stamp_after;
    }
    if (m_replaying) {
        return;
    }
    if (!change.subject) {
        // A write that did not say what it changed: the steps that touch its tables cannot be
        // trusted to fit them any more.
        for (const FileChange& file : change.files) {
            spoil(file.file);
        }
        return;
    }
    std::erase_if(change.files, [](const FileChange& file) { return !changesSomething(file); });
    if (change.files.empty()) {
        return;  // a save that changed nothing is no step
    }
    if (m_naming && change.subject->kind == ChangeKind::SaveFilm) {
        change.subject->kind = *m_naming;
    }
    m_redo.clear();
    m_undo.push_back({std::move(change), std::nullopt});
    ++m_recorded;
    while (m_undo.size() > m_limit) {
        m_undo.pop_front();
    }
    changed();
}

std::optional<DataFile> ChangeHistory::changedBehind(const Step& step, bool undo) const {
    if (step.spoiled) {
        return step.spoiled;
    }
    for (const FileChange& file : step.change.files) {
        const std::optional<FileStamp>& expected = m_expected[static_cast<std::size_t>(file.file)];
        const std::filesystem::path& path = m_database.paths().file(file.file);
        if (!expected || !pathExists(path) ||
            stampOf(PosixFile(path, PosixFile::Mode::Read)) != *expected) {
            return file.file;
        }
    }
    // The stamps agree; the rows themselves must too (a write in the same clock tick as this
    // program's last one leaves the stamp as it was).
    for (const FileChange& file : step.change.files) {
        if (!holdsChange(m_database, StoredChange{std::nullopt, {file}}, !undo)) {
            return file.file;
        }
    }
    return std::nullopt;
}

ChangeHistory::Outcome ChangeHistory::undo(bool filter_mode) {
    return take(true, filter_mode);
}

ChangeHistory::Outcome ChangeHistory::redo(bool filter_mode) {
    return take(false, filter_mode);
}

ChangeHistory::Outcome ChangeHistory::take(bool undo, bool filter_mode) {
    followDatabase();
    if (undo ? m_undo.empty() : m_redo.empty()) {
        return {};
    }
    Step& step = undo ? m_undo.back() : m_redo.back();
    const ChangeSubject subject = *step.change.subject;
    if (const std::optional<bool> adds = addsFilm(subject.kind, undo); adds && filter_mode) {
        m_database.messages().showMessage(
            *adds ? kNewInFilterModeMessage : kDeleteInFilterModeMessage, kAppTitle);
        return {Result::Refused, subject};
    }
    const DatabaseLock lock(m_database.paths());
    if (m_database.writeRefusal() != WriteRefusal::None) {
        return {Result::NotWritable, subject};
    }
    // A command another copy left unfinished is finished first; it changes the stamps of what it
    // wrote, which then refuses the steps that touch it.
    m_database.finishInterruptedCommand();
    if (const std::optional<DataFile> changed_file = changedBehind(step, undo)) {
        const std::string path = m_database.paths().file(*changed_file).string();
        const std::string what = describeChange(subject);
        m_database.messages().showMessage(
            undo ? "Nie można cofnąć zmiany (" + what + "): plik " + path +
                       " zmienił się po niej poza tym programem albo jego zapis się nie powiódł. "
                       "Cofnięcie zapisałoby dawne dane w miejsce nowych, więc nic nie zostało "
                       "zmienione, a wcześniejszych zmian nie można już cofnąć."
                 : "Nie można ponowić zmiany (" + what + "): plik " + path +
                       " zmienił się od jej cofnięcia poza tym programem albo jego zapis się nie "
                       "powiódł. Nic nie zostało zmienione, a cofniętych zmian nie można już "
                       "ponowić.",
            kAppTitle);
        if (undo) {
            m_undo.clear();
        } else {
            m_redo.clear();
        }
        changed();
        return {Result::Refused, subject};
    }
    const auto move_step = [&] {
        if (undo) {
            m_redo.push_back(std::move(m_undo.back()));
            m_undo.pop_back();
        } else {
            m_undo.push_back(std::move(m_redo.back()));
            m_redo.pop_back();
        }
        changed();
    };
    bool stored = false;
    try {
        // A failure leaves the step where it is, to be tried again: a write that failed is taken
        // back whole. One that could be neither taken back nor finished at once is finished
        // later: the step has been taken, though the steps of its tables are spoiled.
        struct Replaying {
            bool& flag;
            ~Replaying() { flag = false; }
        } replaying{m_replaying = true};
        replayChange(m_database, step.change, !undo, stored);
    } catch (...) {
        if (stored) {
            move_step();
        }
        throw;
    }
    move_step();
    return {Result::Done, subject};
}

}  // namespace ordavo

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/file_stamp.h"
#include "storage/stored_change.h"

namespace ordavo {

class Database;

// What a step is called in the menu, after "Cofnij" or "Ponów": "zapis filmu „Noc nad Wisłą”",
// "zapis wierszy listy Obsada".
std::string describeChange(const ChangeSubject& subject);

// How many steps the history keeps; the oldest go first.
inline constexpr std::size_t kHistoryLimit = 500;

// The changes of this run in the open database, in order, to be taken back and done again.
// Each step is one write of a storage verb that changed something (a film saved, appended or
// deleted, a list's rows saved or a row deleted), with the before and after images of the rows it
// changed. Told of every write through the database's recorder, it also keeps the stamp each
// table had when this program last wrote it: a table changed by anyone else since (or a write of
// its own that failed half way) spoils the steps that touch it, which are then refused rather
// than written over someone else's data.
class ChangeHistory final : public ChangeRecorder {
public:
    explicit ChangeHistory(Database& database, std::size_t limit = kHistoryLimit);
    ~ChangeHistory() override;
    ChangeHistory(const ChangeHistory&) = delete;
    ChangeHistory& operator=(const ChangeHistory&) = delete;

    // Forgets every step (another database opened, an import appended films).
    void clear();
    // The step undo (redo) would take, or nullptr.
    const ChangeSubject* nextUndo() const;
    const ChangeSubject* nextRedo() const;
    std::size_t undoSteps() const { return m_undo.size(); }
    // How many steps were recorded in this run: tells whether a write made a step.
    std::uint64_t recordedSteps() const { return m_recorded; }
    std::size_t redoSteps() const { return m_redo.size(); }
    // The bytes the steps' images take.
    std::size_t imageBytes() const;

    enum class Result {
        Done,
        Nothing,      // no step to take
        Refused,      // told to the user; nothing written
        NotWritable,  // the database cannot be written now (the caller says why)
    };
    struct Outcome {
        Result result = Result::Nothing;
        ChangeSubject subject;
    };
    // Takes back the last step (undo) or does again the last one taken back (redo). In filter
    // mode a step that would add or remove a film is refused, as "Nowy" and "Usuń" are. Throws
    // FileError; the step then stays, to be tried again once the files allow it.
    Outcome undo(bool filter_mode);
    Outcome redo(bool filter_mode);

    // While one lives, a film save is recorded as `kind` (a cover attached or removed).
    class Naming {
    public:
        Naming(ChangeHistory& history, ChangeKind kind) : m_history(history) {
            m_history.m_naming = kind;
        }
        ~Naming() { m_history.m_naming.reset(); }
        Naming(const Naming&) = delete;
        Naming& operator=(const Naming&) = delete;

    private:
        ChangeHistory& m_history;
    };

    // Called whenever the steps change.
    void setChangedHandler(std::function<void()> changed) { m_changed = std::move(changed); }

    void stored(StoredChange change) override;
    void writeFailed(DataFile file) override;
    void writeUndone(DataFile file, const FileStamp& before, const FileStamp& after) override;

private:
    struct Step {
        StoredChange change;
        std::optional<DataFile> spoiled;  // a table the step touches changed behind its back
    };

    Outcome take(bool undo, bool filter_mode);
    // The table whose stamp or content no longer matches what the step expects, if any.
    std::optional<DataFile> changedBehind(const Step& step, bool undo) const;
    void spoil(DataFile file);
    void followDatabase();
    void changed() const;

    Database& m_database;
    std::size_t m_limit;
    std::deque<Step> m_undo;
    std::vector<Step> m_redo;
    std::array<std::optional<FileStamp>, kDataFileCount> m_expected;
    std::uint64_t m_generation = 0;
    std::uint64_t m_recorded = 0;
    bool m_replaying = false;
    std::optional<ChangeKind> m_naming;
    std::function<void()> m_changed;
};

}  // namespace ordavo

#include <QMenu>

#include "app/ckinokrat_dlg.h"
#include "history/ui/undo_actions.h"
#include "search/filter_paging.h"
#include "storage/file_error.h"
#include "storage/text_field.h"
#include "ui_support/busy_cursor.h"
#include "ui_support/qt_text.h"

namespace ordavo {

void CKinokratDlg::buildUndoActions(QMenu* menu) {
    m_undoActions =
        new UndoActions(m_history, this, menu,
                        {[this] { undoChange(); }, [this] { redoChange(); },
                         [this] { return canStore(); }, [this] { return unstoredChange(); }});
    m_form.setEditedHandler([this] {
        m_formEdited = true;
        m_undoActions->refresh();
    });
}

QString CKinokratDlg::unstoredChange() const {
    if (!hasUnstoredChanges()) {
        return {};
    }
    QString title = m_form.text("title");
    if (title.isEmpty()) {
        title = QStringLiteral("bez tytułu");
    }
    return QStringLiteral("niezapisane zmiany filmu „%1”").arg(title);
}

void CKinokratDlg::undoChange() {
    takeBack(true);
}

void CKinokratDlg::redoChange() {
    takeBack(false);
}

void CKinokratDlg::takeBack(bool undo) {
    guarded([&] {
        if (canStore() && hasUnstoredChanges()) {
            // Redo would be lost to the new change: it waits until the changes are stored or
            // taken back.
            if (!undo) {
                return;
            }
            // "Cofnij" names the unstored changes: it takes back the step storing them makes, and
            // nothing when they changed nothing stored (typing undone by hand), never an older
            // step.
            const std::uint64_t steps = m_history.recordedSteps();
            if (!storeEverything() || m_history.recordedSteps() == steps) {
                return;
            }
        }
        ChangeHistory::Outcome outcome;
        const ChangeSubject* taking = undo ? m_history.nextUndo() : m_history.nextRedo();
        const std::optional<ChangeSubject> subject = taking ? std::optional(*taking) : std::nullopt;
        const std::size_t steps_left = undo ? m_history.undoSteps() : m_history.redoSteps();
        try {
            BusyCursor busy;
            outcome =
                undo ? m_history.undo(m_filter.filter_mode) : m_history.redo(m_filter.filter_mode);
        } catch (const FileError&) {
            // Taken all the same (to be finished from the redo record): shown, then the error.
            if (subject && (undo ? m_history.undoSteps() : m_history.redoSteps()) < steps_left) {
                showChangedFilm(*subject);
            }
            throw;
        }
        switch (outcome.result) {
            case ChangeHistory::Result::Done:
                showChangedFilm(outcome.subject);
                break;
            case ChangeHistory::Result::NotWritable:
                writeRefused();
                break;
            case ChangeHistory::Result::Refused:
            case ChangeHistory::Result::Nothing:
                break;
        }
    });
    m_undoActions->refresh();
}

void CKinokratDlg::showChangedFilm(const ChangeSubject& subject) {
    const bool found = m_table.moveToFilm(subject.film_id);
    if (m_filter.filter_mode) {
        // The film the step changed in place, when it is one of the matches; otherwise the
        // match shown, read again.
        const auto& offsets = m_filter.filter_offsets;
        const auto match = std::find(offsets.begin(), offsets.end(), m_table.current_offset);
        if (found && match != offsets.end()) {
            m_filter.filter_index = static_cast<std::int32_t>(match - offsets.begin());
        }
        showFilterMatch();
        return;
    }
    if (!found) {
        // Gone (a new film taken back, a delete done again): the film at its place, or the last.
        const std::uint64_t length = m_table.tableLength();
        const std::int64_t last =
            length == 0 ? 0 : static_cast<std::int64_t>((length - 1) / kFilmRowSize * kFilmRowSize);
        m_table.current_offset = std::min(m_table.current_offset, last);
    }
    clearForm(!found);
    loadFilm(false);
    if (refreshCounter()) {
        disableRowControls();
    } else {
        enableRowControls();
    }
}

}  // namespace ordavo

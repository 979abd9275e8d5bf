/*
 * Moves the main window in and out of filter mode, where paging visits only the row offsets a
 * search returned. runSearch opens the search dialog and hands its matches to enterFilterMode,
 * which shows the filter indicator and loads the current match. clearFilter drops the filter and
 * returns to the first row. Both runSearch and clearFilter first ask m_rules.beforeLeavingFilm,
 * and give up if it refuses.
 */
#include "app/ckinokrat_dlg.h"

#include <QLabel>

#include "search/filter_paging.h"
#include "search/ui/wyszukiwarka.h"

namespace ordavo {

// ---------------------------------------------------------------- search and filter mode

void CKinokratDlg::clearFilter() {
    guarded([&] {
        if (!m_rules.beforeLeavingFilm()) {
            return;
        }
        dropFilter();
        // Offset 0 is the first row of the unfiltered table.
        m_table.current_offset = 0;
        loadFilm(true);
        refreshCounter();
    });
}

void CKinokratDlg::enterFilterMode(std::vector<std::int64_t> offsets) {
    guarded([&] {
        // When the helper refuses the offsets, the indicator stays hidden and the shown film is
        // not replaced.
        if (!ordavo::enterFilterMode(m_filter, std::move(offsets))) {
            return;
        }
        m_filterIndicator->show();
        showFilterMatch();
    });
}

void CKinokratDlg::showFilterMatch() {
    // The offset must be set before refreshCounter and loadFilm run, because both read it.
    m_table.current_offset = currentFilterOffset(m_filter);
    refreshCounter();
    clearForm(false);
    loadFilm(false);
}

void CKinokratDlg::dropFilter() {
    ClearFilter(m_filter);
    m_filterIndicator->hide();
}

void CKinokratDlg::runSearch() {
    // The Command guard lasts for the whole dialog and the film change that follows it.
    const LeaveRules::Command command(m_rules);
    m_rules.beforeDialog();
    Wyszukiwarka search(m_search, m_rawUi, this);
    // Receivers get a pointer that is valid only until this method returns.
    emit searchDialogOpened(&search);
    // "Anuluj", Escape and the close box end the dialog without a result: nothing changes.
    if (search.exec() == QDialog::Accepted && m_rules.beforeLeavingFilm()) {
        enterFilterMode(search.matches());
    }
}

}  // namespace ordavo

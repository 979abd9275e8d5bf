/*
 * Attaches and detaches cover image files for the film being shown. openCover asks for an image
 * and copies it into the database's covers folder while the database lock is held. It then writes
 * the stored path into the front or back cover field and stores the film as a named history step.
 * removeCover clears the same field and stores the film the same way.
 */
#include "app/ckinokrat_dlg.h"
#include "storage/cover_files.h"
#include "storage/database_lock.h"
#include "storage/text_field.h"
#include "ui_support/busy_cursor.h"
#include "ui_support/qt_text.h"

namespace ordavo {

void CKinokratDlg::openCover(bool front) {
    guarded([&] {
        const QString chosen =
            m_ui.chooseFile(this, QStringLiteral("Otwórz"),
                            {QStringLiteral("Pliki graficzne (*.bmp)"), QStringLiteral(" (*.jpg)"),
                             QStringLiteral(" (*.jpeg)"), QStringLiteral(" (*.png)")});
        // An empty result means the chooser was cancelled, so nothing is imported and the film is
        // left unchanged.
        if (chosen.isEmpty()) {
            return;
        }
        std::optional<std::filesystem::path> stored;
        {
            BusyCursor busy;
            const DatabaseLock lock(m_database.paths());  // another copy may pick the same name
            // The lock and the busy cursor end with this block, before any message box opens, so
            // the lock is never held while waiting for the user.
            stored = importCover(m_database.paths().covers_folder, qStringToPath(chosen));
        }
        // importCover returns no path when the stored path would be too long. The chosen file is
        // then named in the message and the film's fields are left untouched.
        if (!stored) {
            m_ui.showMessage(this,
                             QStringLiteral("Ścieżka okładki w katalogu bazy danych byłaby dłuższa "
                                            "niż 240 znaków, więc nie można jej zapisać:\n%1")
                                 .arg(chosen),
                             QStringLiteral("Kinokrat - Okładka"));
            return;
        }
        FilmRecord& film = m_table.current();
        const std::u16string path = toU16(pathToQString(*stored));
        if (front) {
            storeText(film.front_cover_path, path);
        } else {
            storeText(film.back_cover_path, path);
        }
        // Naming lives until the lambda ends, so the step that storeShownFilm records is labelled
        // as attaching a cover.
        const ChangeHistory::Naming naming(m_history, ChangeKind::AttachCover);
        storeShownFilm(true);
    });
}

void CKinokratDlg::removeCover(bool front) {
    guarded([&] {
        // If refreshCounter returns true and the table holds no row, there is no film whose field
        // could be cleared.
        if (refreshCounter() && !m_table.holdsRow()) {
            return;
        }
        FilmRecord& film = m_table.current();
        if (front) {
            storeText(film.front_cover_path, u"");
        } else {
            storeText(film.back_cover_path, u"");
        }
        const ChangeHistory::Naming naming(m_history, ChangeKind::RemoveCover);
        storeShownFilm(true);
    });
}

}  // namespace ordavo

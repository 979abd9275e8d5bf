/*
 * A non-modal dialog where the user ticks which tables to export and whether to export the whole
 * database or only the film shown, then writes them to a CSV file chosen through the UI service.
 * The export button leads to exportToChosenFile, which asks for a path and passes it to exportTo.
 * exportTo reads the boxes, fetches the database paths and shown film id through the stored
 * callbacks, refuses targets that are not regular files, and runs ExportCsv to its end under a
 * wait cursor. ExportError and FileError become a message box and a false result.
 */
#include "export/ui/eksport_wizard.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "export/csv_export.h"
#include "storage/database_paths.h"
#include "storage/file_error.h"
#include "ui_support/qt_text.h"
#include "ui_support/ui_service.h"

namespace ordavo {

namespace {

// Above this many bytes of tables an export shows a progress window while it runs.
constexpr std::uintmax_t kLargeExportBytes = std::uintmax_t{64} << 20;

// Whether something other than a regular file (a folder, a FIFO, a device, a socket) stands at
// `path`, links followed. Only looks, so a FIFO never makes the window wait for a reader.
bool isNotARegularFile(const std::filesystem::path& path) {
    struct stat info {};
    // A failing stat, as for a file name that does not exist yet, gives false, so new files pass.
    // stat follows links, so a link to a regular file passes too.
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// Sums the sizes of all data files, whatever sections are ticked. A file whose size cannot be read
// counts as zero instead of failing the export, so the total only decides whether a progress
// window is shown.
std::uintmax_t databaseBytes(const DatabasePaths& paths) {
    std::uintmax_t total = 0;
    for (DataFile file : kAllDataFiles) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(paths.file(file), error);
        total += error ? 0 : size;
    }
    return total;
}

}  // namespace

// Paths and film id are callbacks, not values, so each export sees the database and film current
// when the button is pressed, not when the dialog was built.
Eksport_Wizard::Eksport_Wizard(std::function<const DatabasePaths&()> paths,
                               std::function<std::int32_t()> shown_film_id, UiService& ui,
                               QWidget* parent)
    : QDialog(parent),
      m_paths(std::move(paths)),
      m_shownFilmId(std::move(shown_film_id)),
      m_ui(ui) {
    setObjectName(QStringLiteral("exportWizard"));
    setWindowTitle(QStringLiteral("Ordavo - Kreator Eksportu"));
    // The dialog frees itself on close, so no caller may keep or delete the pointer after that.
    // Being non-modal, the main window stays usable while it is open, which is why the callbacks
    // are read late.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* layout = new QVBoxLayout(this);

    auto* scope = new QGroupBox(QStringLiteral("Ile rekordów eksportować ?"), this);
    auto* scope_layout = new QVBoxLayout(scope);
    // Left unticked, the export covers only the film whose id m_shownFilmId returns.
    m_whole = addBox(QStringLiteral("Całą bazę danych"), QStringLiteral("wholeDatabaseBox"), scope);
    scope_layout->addWidget(m_whole);
    layout->addWidget(scope);

    auto* tables =
        new QGroupBox(QStringLiteral("Zakres eksportu (wybierz jedną lub więcej opcji)"), this);
    auto* tables_layout = new QVBoxLayout(tables);
    m_films = addBox(QStringLiteral("Podstawowe dane filmu"), QStringLiteral("filmsBox"), tables);
    m_cast = addBox(QStringLiteral("Tabela Obsada"), QStringLiteral("castBox"), tables);
    m_ratings = addBox(QStringLiteral("Tabela Ocena"), QStringLiteral("ratingsBox"), tables);
    m_locations = addBox(QStringLiteral("Tabela Lokalizacje Zdjęciowe"),
                         QStringLiteral("locationsBox"), tables);
    m_production = addBox(QStringLiteral("Tabele Produkcja i Dystrybucja"),
                          QStringLiteral("productionBox"), tables);
    m_loans = addBox(QStringLiteral("Tabele Wypożyczeń"), QStringLiteral("loansBox"), tables);
    for (QCheckBox* box : {m_films, m_cast, m_ratings, m_locations, m_production, m_loans}) {
        tables_layout->addWidget(box);
    }
    layout->addWidget(tables);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* run = new QPushButton(QStringLiteral("&Eksportuj"), this);
    run->setObjectName(QStringLiteral("exportButton"));
    auto* cancel = new QPushButton(QStringLiteral("Anuluj"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton* button : {run, cancel}) {
        // With no auto-default button, Enter is left to keyPressEvent rather than QDialog's
        // default-button handling.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // Exporting never closes the dialog, whether it succeeds or fails; only cancel, closing or
    // Enter off a button does.
    connect(run, &QPushButton::clicked, this, &Eksport_Wizard::exportToChosenFile);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Parented to the group box, so Qt deletes it with the group; the object name gives each box a
// fixed name to be found by.
QCheckBox* Eksport_Wizard::addBox(const QString& text, const QString& name, QWidget* group) {
    auto* box = new QCheckBox(text, group);
    box->setObjectName(name);
    return box;
}

void Eksport_Wizard::exportToChosenFile() {
    const QString path = m_ui.chooseSaveFile(this, QStringLiteral("Eksportuj"),
                                             {QStringLiteral("Pliki csv (*.csv)")});
    // An empty path, as when no file is chosen, exports nothing.
    if (!path.isEmpty()) {
        exportTo(path);
    }
}

// Returns true only when ExportCsv returned normally; false after a message for a non-regular
// target or a caught ExportError or FileError.
bool Eksport_Wizard::exportTo(const QString& path) {
    ExportSections sections;
    sections.films = m_films->isChecked();
    sections.ratings = m_ratings->isChecked();
    sections.cast = m_cast->isChecked();
    sections.production = m_production->isChecked();
    sections.locations = m_locations->isChecked();
    sections.loans = m_loans->isChecked();
    const ExportScope scope =
        m_whole->isChecked() ? ExportScope::WholeDatabase : ExportScope::CurrentFilm;
    // Each callback is called once, so the whole export uses one pair of paths and film id.
    const DatabasePaths& paths = m_paths();
    const std::int32_t film_id = m_shownFilmId();
    // Checked before the cursor override, so this early return leaves nothing to restore.
    if (isNotARegularFile(qStringToPath(path))) {
        m_ui.showMessage(this,
                         QStringLiteral("Nie można eksportować do „%1”: to nie jest zwykły plik "
                                        "(lecz np. katalog, potok lub urządzenie). Wybierz plik "
                                        "CSV albo nazwę nowego pliku.")
                             .arg(path),
                         utf8ToQString(kExportErrorTitle));
        return false;
    }

    // Every path from here on passes the restore below: both catch branches fall through to it.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::unique_ptr<QProgressDialog> progress;
    if (databaseBytes(paths) > kLargeExportBytes) {
        // The export runs to its end before the window takes input again; this says so.
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Trwa eksport danych…"),
                                                     QString(), 0, 0, this);
        progress->setWindowTitle(windowTitle());
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setMinimumDuration(0);
        progress->show();
        // Paints the progress window before ExportCsv blocks the event loop, while keeping clicks
        // and keys from being handled in between.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    QString failure;
    try {
        ExportCsv(paths, qStringToPath(path), scope, film_id, sections);
    } catch (const ExportError& error) {
        failure = QString::fromUtf8(error.what());
    } catch (const FileError& error) {
        failure = fileErrorMessage(error);
    }
    // The progress window closes before any error message, so the message is not shown under an
    // application-modal window.
    progress.reset();
    QGuiApplication::restoreOverrideCursor();
    if (!failure.isEmpty()) {
        m_ui.showMessage(this, failure, utf8ToQString(kExportErrorTitle));
        return false;
    }
    return true;
}

void Eksport_Wizard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter clicks whichever push button has focus, export or cancel.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else {
            reject();  // Enter with no button focused closes without exporting
        }
        return;
    }
    // Other keys keep QDialog's handling, so Escape still rejects.
    QDialog::keyPressEvent(event);
}

}  // namespace ordavo

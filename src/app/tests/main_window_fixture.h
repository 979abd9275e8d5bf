/*
 * A gtest fixture that runs the main dialog on a database in a temporary working folder.
 * makeDatabase writes films straight into the table file before open() builds the dialog on the
 * fake UI service. The other helpers then find child widgets by object name, click them, read line
 * edits, send activation events and read titles back from the raw table file.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <memory>

#include "app/ckinokrat_dlg.h"
#include "storage/text_field.h"
#include "testing/temp_folder.h"
#include "ui_support/qt_text.h"
#include "ui_support/testing/fake_ui_service.h"

namespace ordavo {

using testing::FakeUiService;

// The main window on a database in "default_db" of a fresh working folder, with its dialogs
// answered by a fake.
class MainWindowTest : public ::testing::Test {
protected:
    std::filesystem::path db() const { return root.path() / "default_db"; }

    // A database in default_db holding films with the given titles (ids 2, 3, ...).
    void makeDatabase(std::vector<std::u16string> titles) {
        RecordingSink sink_;
        Database database(buildPaths(), sink_);
        database.createMissing(true);
        std::vector<FilmRecord> films;
        for (const auto& title : titles) {
            // Ids come from the database's own issuer. The rows are then appended to KR_PDB.kr as
            // raw bytes.
            films.push_back(testing::makeFilm(*database.issueFilmId(), title));
        }
        testing::appendFilms(db() / "KR_PDB.kr", films);
    }
    CKinokratDlg& open(bool show = true) {
        dialog = std::make_unique<CKinokratDlg>(ui);
        // open(false) leaves the window unshown and inactive; a failed start-up is never shown.
        if (show && !dialog->startupFailed()) {
            dialog->show();
        }
        return *dialog;
    }
    template <typename T = QWidget>
    T* find(const char* name) {
        T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
        // A missing child records a failure naming it and returns null instead of ending the test.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    QString text(const char* name) { return find<QLineEdit>(name)->text(); }
    std::pair<QString, QString> counter() { return {text("positionEdit"), text("countEdit")}; }
    void deactivate() {
        QEvent event(QEvent::WindowDeactivate);
        QApplication::sendEvent(dialog.get(), &event);
    }
    void activate() {
        QEvent event(QEvent::WindowActivate);
        QApplication::sendEvent(dialog.get(), &event);
    }
    std::u16string storedTitle(std::size_t row) {
        const auto bytes = testing::readBytes(db() / "KR_PDB.kr");
        FilmRecord film;
        // Row 0 is the first record in the file, read as raw bytes rather than through the
        // database.
        std::memcpy(&film, bytes.data() + row * kFilmRowSize, sizeof film);
        return std::u16string(readText(film.title));
    }

    using RecordingSink = testing::RecordingSink;
    testing::TempFolder root;
    // root is declared before cwd, so the folder exists when the scope is built and outlives it;
    // dialog is destroyed first.
    testing::WorkingFolderScope cwd{root.path()};
    FakeUiService ui;
    std::unique_ptr<CKinokratDlg> dialog;
};

using Counter = std::pair<QString, QString>;

}  // namespace ordavo

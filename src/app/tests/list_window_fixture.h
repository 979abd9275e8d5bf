/*
 * Test fixture that runs the real main window over a database created in a temporary folder, which
 * is also the working folder. A test calls makeDatabase and optionally writes detail rows, then
 * calls open to build and show the window. It then drives one detail list through object names
 * built from its role plus a fixed suffix, and reads the table files back to check what was
 * stored. The members are declared so that the window is destroyed first, then the fake UI
 * service; after that the working folder is restored and the temporary folder removed.
 */
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ckinokrat_dlg.h"
#include "storage/database.h"
#include "storage/text_field.h"
#include "tabs/tests/detail_test_support.h"
#include "tabs/ui/detail_list_editor.h"
#include "tabs/ui/detail_list_model.h"
#include "testing/temp_folder.h"
#include "ui_support/film_form.h"
#include "ui_support/qt_text.h"
#include "ui_support/testing/fake_ui_service.h"

namespace ordavo::testing {

// The main window over a database in a temporary working folder, with named helpers to drive
// one detail list by its role ("cast", "loansTo", ...) through the real widgets. Every list
// model is checked by QAbstractItemModelTester for as long as the window lives.
class ListWindowTest : public ::testing::Test {
protected:
    // The relative path "KR_PDB.kr" in makeDatabase resolves inside this folder because the
    // working folder is the root.
    std::filesystem::path db() const { return root.path() / "default_db"; }
    std::filesystem::path tablePath(const DetailLayout& layout) const {
        // Before open, the paths come from buildPaths; afterwards, from the open window's own
        // database.
        return dialog ? dialog->database().paths().file(layout.file)
                      : buildPaths().file(layout.file);
    }

    // A database holding films with ids 2, 3, ... (`count` of them) and empty detail tables.
    void makeDatabase(int count) {
        RecordingSink sink;
        Database database(buildPaths(), sink);
        // createMissing(true) lays out the database files before any film rows are appended.
        database.createMissing(true);
        std::vector<FilmRecord> films;
        for (int k = 0; k < count; ++k) {
            // Ids are taken from the database's own issuer, so they are not numbered here.
            films.push_back(makeFilm(*database.issueFilmId(), u"Film"));
        }
        // Films are appended straight to the film file while the Database object still exists. It
        // goes out of scope only when this function returns.
        appendFilms(db() / "KR_PDB.kr", films);
    }

    // A row whose field k holds `tag` + "." + k.
    static Bytes taggedRow(const DetailLayout& layout, std::int32_t id, std::int32_t film,
                           const std::u16string& tag) {
        // A zero-filled row: bytes 0–3 hold the row id and bytes 4–7 the film id, both copied in
        // the machine's byte order.
        Bytes row(layout.row_size, 0);
        std::memcpy(row.data(), &id, 4);
        std::memcpy(row.data() + 4, &film, 4);
        for (std::size_t k = 0; k < layout.fields.size(); ++k) {
            // Each field is written at its own offset, limited to its own width.
            storeText(reinterpret_cast<char16_t*>(row.data() + layout.fields[k].offset),
                      layout.fields[k].width, taggedText(tag, k));
        }
        return row;
    }
    static std::u16string taggedText(const std::u16string& tag, std::size_t field) {
        // The field number becomes one character, so tag u"a" and field 2 give u"a.2". Field
        // numbers above 9 give characters past '9'.
        return tag + u"." + static_cast<char16_t>(u'0' + field);
    }

    CKinokratDlg& open() {
        dialog = std::make_unique<CKinokratDlg>(ui);
        // This is a non-fatal check, so the test goes on even if startup failed.
        EXPECT_FALSE(dialog->startupFailed());
        dialog->show();
        // Each tester is a child of its model and dies with it. With Fatal mode, the first broken
        // model rule stops the test.
        for (auto* model : dialog->findChildren<DetailListModel*>()) {
            new QAbstractItemModelTester(
                model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
        }
        return *dialog;
    }

    template <typename T = QWidget>
    T* find(const QString& name) {
        // A missing widget is reported with its name, but nullptr is still returned, and callers
        // use the result directly.
        T* widget = dialog->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    DetailListEditor* editor(const QString& role) {
        return find<DetailListEditor>(role + QStringLiteral("Editor"));
    }
    QTableView* view(const QString& role) {
        return find<QTableView>(role + QStringLiteral("List"));
    }
    QPushButton* button(const QString& role, const char* which) {
        // For example, role "cast" with "New" looks for "castNewButton".
        return find<QPushButton>(role + QString::fromLatin1(which) + QStringLiteral("Button"));
    }
    QLineEdit* box(const QString& role, std::string_view member) {
        QString name = FilmForm::camelCase(member);
        // The first letter of the camel-case member name is raised, so that it joins the role as
        // one camel-case name.
        name[0] = name[0].toUpper();
        return find<QLineEdit>(role + name + QStringLiteral("Edit"));
    }

    // Brings the list's page to the front, so that its items can be clicked.
    void showPage(const QString& role) {
        QWidget* page = editor(role);
        // The loop climbs the parents until it reaches the tab page; if none is found, page ends
        // up null.
        while (page && !qobject_cast<TabPage*>(page)) {
            page = page->parentWidget();
        }
        find<QTabWidget>(QStringLiteral("tabs"))->setCurrentWidget(page);
        // Pending events are run so that the page is shown and laid out before any item rectangle
        // is read.
        QCoreApplication::processEvents();
    }
    void click(const QString& role, const char* which) {
        QTest::mouseClick(button(role, which), Qt::LeftButton);
    }
    QPoint itemPoint(const QString& role, int row) {
        QTableView* list = view(role);
        // The click point is the centre of the row's first cell, in viewport coordinates.
        return list->visualRect(list->model()->index(row, 0)).center();
    }
    void clickItem(const QString& role, int row, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        showPage(role);
        // Items are painted on the viewport, so clicks go there and not to the view itself.
        QTest::mouseClick(view(role)->viewport(), Qt::LeftButton, keys, itemPoint(role, row));
    }
    // A double-click as the user makes it: the first click selects what it hits.
    void doubleClickAt(const QString& role, QPoint point) {
        showPage(role);
        QTest::mouseClick(view(role)->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseDClick(view(role)->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }

    int itemCount(const QString& role) { return view(role)->model()->rowCount(); }
    QString cell(const QString& role, int row, std::size_t column) {
        // Reads through the view's model, so the text is what the list shows rather than what the
        // file holds.
        return view(role)->model()->index(row, static_cast<int>(column)).data().toString();
    }
    std::vector<int> selectedRows(const QString& role) {
        std::vector<int> rows;
        for (const QModelIndex& index : view(role)->selectionModel()->selectedRows()) {
            rows.push_back(index.row());
        }
        // The rows are sorted so that checks do not depend on the order of the selection.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Browsing: list and buttons usable, boxes and "Zatwierdź" not. Editing: the reverse, but
    // "Edytuj" stays usable.
    void expectEditing(const QString& role, bool editing) {
        SCOPED_TRACE(role.toStdString() + (editing ? " editing" : " browsing"));
        EXPECT_EQ(view(role)->isEnabled(), !editing);
        EXPECT_EQ(button(role, "New")->isEnabled(), !editing);
        EXPECT_TRUE(button(role, "Edit")->isEnabled());
        EXPECT_EQ(button(role, "Save")->isEnabled(), !editing);
        EXPECT_EQ(button(role, "Delete")->isEnabled(), !editing);
        EXPECT_EQ(button(role, "Confirm")->isEnabled(), editing);
        // Covers every line edit inside the editor, and names the one that fails.
        for (QLineEdit* edit : editor(role)->findChildren<QLineEdit*>()) {
            EXPECT_EQ(edit->isEnabled(), editing) << edit->objectName().toStdString();
        }
    }

    // The text of `field` in the file row with `ID` id.
    std::u16string storedText(const DetailLayout& layout, std::int32_t id,
                              const DetailField& field) {
        const Bytes bytes = readBytes(tablePath(layout));
        // The scan steps one row at a time; a trailing partial row is never read, because a row
        // must fit completely.
        for (std::size_t offset = 0; offset + layout.row_size <= bytes.size();
             offset += layout.row_size) {
            if (detail_file::rowId(bytes.data() + offset) == id) {
                return std::u16string(readText(
                    reinterpret_cast<const char16_t*>(bytes.data() + offset + field.offset),
                    field.width));
            }
        }
        // A missing row is reported but does not stop the test, and an empty text is returned.
        ADD_FAILURE() << "no row " << id;
        return {};
    }

    void deactivate() {
        // The event is delivered synchronously to the window only, without any real change of the
        // focused window.
        QEvent event(QEvent::WindowDeactivate);
        QApplication::sendEvent(dialog.get(), &event);
    }
    void activate() {
        QEvent event(QEvent::WindowActivate);
        QApplication::sendEvent(dialog.get(), &event);
    }

    TempFolder root;
    // Declared after root, so the folder already exists when it becomes the working folder, and
    // the old working folder returns before the folder is removed.
    WorkingFolderScope cwd{root.path()};
    FakeUiService ui;
    // Declared last so it is destroyed first, while the fake UI service and the working folder are
    // still in place.
    std::unique_ptr<CKinokratDlg> dialog;
};

}  // namespace ordavo::testing

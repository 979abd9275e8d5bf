// "Cofnij" and "Ponów" in the main window: their texts, the keys, what the form shows after.

#include <QAction>

#include "app/tests/main_window_fixture.h"
#include "history/ui/undo_actions.h"

namespace ordavo {
namespace {

class UndoWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        makeDatabase({u"Noc nad Wisłą", u"Rejs"});
        open();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    QAction* undoAction() {
        dialog->undoActions()->refresh();
        return dialog->undoActions()->undoAction();
    }
    QAction* redoAction() {
        dialog->undoActions()->refresh();
        return dialog->undoActions()->redoAction();
    }
    // A key pressed in `box`, which has the focus.
    void press(const char* box, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget* widget = find(box);
        widget->setFocus();
        QTest::keyClick(widget, key, modifiers);
    }
    void typeInto(const char* box, const QString& text) {
        auto* edit = find<QLineEdit>(box);
        edit->setFocus();
        edit->end(false);
        testing::typeText(edit, text);
    }
    std::vector<std::int32_t> storedIds() { return testing::filmIds(db() / "KR_PDB.kr"); }
};

TEST_F(UndoWindowTest, CtrlZUndoesTypingInABoxFirstThenTheLastStoredChange) {
    EXPECT_FALSE(undoAction()->isEnabled());
    EXPECT_EQ(undoAction()->text(), QStringLiteral("Cofnij"));
    EXPECT_FALSE(redoAction()->isEnabled());

    // Typing in the box is the box's to undo: nothing is stored or taken back.
    typeInto("titleEdit", QStringLiteral(" (1958)"));
    press("titleEdit", Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text("titleEdit"), QStringLiteral("Noc nad Wisłą"));

    typeInto("titleEdit", QStringLiteral(" (1958)"));
    click("saveButton");
    EXPECT_EQ(undoAction()->text(), QStringLiteral("Cofnij zapis filmu „Noc nad Wisłą (1958)”"));
    EXPECT_TRUE(undoAction()->isEnabled());

    // The form was read back: the box has nothing of its own, so the key takes the save back.
    press("titleEdit", Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(storedTitle(0), u"Noc nad Wisłą");
    EXPECT_EQ(text("titleEdit"), QStringLiteral("Noc nad Wisłą"));
    EXPECT_EQ(redoAction()->text(), QStringLiteral("Ponów zapis filmu „Noc nad Wisłą (1958)”"));

    // Both redo keys, wherever the focus is.
    press("originalTitleEdit", Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(storedTitle(0), u"Noc nad Wisłą (1958)");
    EXPECT_EQ(text("titleEdit"), QStringLiteral("Noc nad Wisłą (1958)"));
    press("nextButton", Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(storedTitle(0), u"Noc nad Wisłą");
    press("nextButton", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(storedTitle(0), u"Noc nad Wisłą (1958)");
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(UndoWindowTest, ADeletedFilmComesBackAtItsPlaceAndIsShown) {
    const std::vector<std::int32_t> ids = storedIds();
    click("nextButton");
    click("deleteButton");
    EXPECT_EQ(storedIds(), std::vector<std::int32_t>{ids[0]});
    EXPECT_EQ(undoAction()->text(), QStringLiteral("Cofnij usunięcie filmu „Rejs”"));
    undoAction()->trigger();
    EXPECT_EQ(storedIds(), ids);
    EXPECT_EQ(text("titleEdit"), QStringLiteral("Rejs"));
    EXPECT_EQ(counter(), Counter(QStringLiteral("2"), QStringLiteral("2")));
    redoAction()->trigger();
    EXPECT_EQ(storedIds(), std::vector<std::int32_t>{ids[0]});
    EXPECT_EQ(text("titleEdit"), QStringLiteral("Noc nad Wisłą"));
}

TEST_F(UndoWindowTest, ANewFilmTakenBackLeavesItsIdIssued) {
    const std::vector<std::int32_t> ids = storedIds();
    click("newButton");
    const std::int32_t issued = storedIds().back();
    EXPECT_EQ(undoAction()->text(),
              QStringLiteral("Cofnij dodanie nowego filmu (ID %1)").arg(issued));
    undoAction()->trigger();
    EXPECT_EQ(storedIds(), ids);
    EXPECT_EQ(text("titleEdit"), QStringLiteral("Rejs"));  // the last film, at the new one's place
    EXPECT_EQ(counter(), Counter(QStringLiteral("2"), QStringLiteral("2")));
    click("newButton");
    EXPECT_GT(storedIds().back(), issued);
}

TEST_F(UndoWindowTest, TypingNotYetStoredIsStoredAsAStepAndTakenBack) {
    typeInto("titleEdit", QStringLiteral(" – wersja 2"));
    EXPECT_EQ(undoAction()->text(),
              QStringLiteral("Cofnij niezapisane zmiany filmu „Noc nad Wisłą – wersja 2”"));
    EXPECT_FALSE(redoAction()->isEnabled());  // redo would be lost to the new change
    // In another box, which has no typing of its own.
    press("originalTitleEdit", Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text("titleEdit"), QStringLiteral("Noc nad Wisłą"));
    EXPECT_EQ(storedTitle(0), u"Noc nad Wisłą");
    // Nothing is lost: redo brings it back.
    redoAction()->trigger();
    EXPECT_EQ(storedTitle(0), u"Noc nad Wisłą – wersja 2");
    EXPECT_TRUE(ui.questions.empty());

    // Typing that ends as it began changes nothing stored: "Cofnij" then takes nothing back, not
    // the step before it.
    typeInto("titleEdit", QStringLiteral("x"));
    press("titleEdit", Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_EQ(undoAction()->text(),
              QStringLiteral("Cofnij niezapisane zmiany filmu „Noc nad Wisłą – wersja 2”"));
    press("originalTitleEdit", Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(storedTitle(0), u"Noc nad Wisłą – wersja 2");
    EXPECT_EQ(undoAction()->text(),
              QStringLiteral("Cofnij zapis filmu „Noc nad Wisłą – wersja 2”"));
}

TEST_F(UndoWindowTest, FilterModeRefusesToAddOrRemoveAFilmButUndoesASave) {
    click("nextButton");
    click("deleteButton");
    typeInto("titleEdit", QStringLiteral("!"));
    click("saveButton");
    const std::vector<std::int32_t> ids = storedIds();
    dialog->enterFilterMode({0});
    undoAction()->trigger();  // the save: in place
    EXPECT_EQ(storedTitle(0), u"Noc nad Wisłą");
    EXPECT_EQ(text("titleEdit"), QStringLiteral("Noc nad Wisłą"));
    undoAction()->trigger();  // the delete: it would add a film
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].first,
              QStringLiteral("W trybie sortowanym nie można dodawać nowych rekordów"));
    EXPECT_EQ(storedIds(), ids);
    EXPECT_TRUE(undoAction()->isEnabled());  // still there once the filter is cleared
}

TEST_F(UndoWindowTest, AnotherDatabaseStartsWithNothingToTakeBack) {
    typeInto("titleEdit", QStringLiteral("!"));
    click("saveButton");
    EXPECT_TRUE(undoAction()->isEnabled());
    testing::TempFolder other;
    ui.folders = {pathToQString(other.path())};
    find<QAction>("openDatabaseAction")->trigger();
    EXPECT_FALSE(undoAction()->isEnabled());
    EXPECT_EQ(undoAction()->text(), QStringLiteral("Cofnij"));
}

}  // namespace
}  // namespace ordavo

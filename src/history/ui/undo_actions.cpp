/*
 * Connects a window's undo and redo menu actions to a change history and keeps their texts and
 * enabled state current. The constructor adds both actions, refreshes them when the menu opens or
 * the history reports a change, and installs an application-wide event filter. The filter
 * classifies each key with keyOf and leaves it to a text box that has its own undo or redo to do.
 * Otherwise it swallows the shortcut override and triggers the action on the key press that
 * follows. The destructor unhooks the history's change handler, which captures this object.
 */
#include "history/ui/undo_actions.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "history/change_history.h"
#include "ui_support/qt_text.h"

namespace ordavo {

namespace {

enum class Key { None, Undo, Redo };

Key keyOf(const QKeyEvent& event) {
    // Only these four modifiers are compared, so extra flags such as the keypad one still let
    // Ctrl+Z match, while Ctrl+Alt+Z matches nothing.
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() &
        (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event.key() == Qt::Key_Z && modifiers == Qt::ControlModifier) {
        return Key::Undo;
    }
    // These two redo keys are the same two shortcuts the constructor gives the redo action.
    if ((event.key() == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) ||
        (event.key() == Qt::Key_Y && modifiers == Qt::ControlModifier)) {
        return Key::Redo;
    }
    return Key::None;
}

// Whether the text box `object` has typing of its own that the key would undo or redo.
bool boxTakesKey(QObject* object, Key key) {
    const bool undo = key == Key::Undo;
    // A combo box edits through its line edit, which holds the undo stack; an uneditable combo has
    // none, and the null pointer then fails every cast below and yields false.
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
        object = combo->lineEdit();
    }
    if (auto* line = qobject_cast<QLineEdit*>(object)) {
        // A read-only box never takes the key, whatever its undo stack holds.
        return !line->isReadOnly() && (undo ? line->isUndoAvailable() : line->isRedoAvailable());
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(object)) {
        return !text->isReadOnly() &&
               (undo ? text->document()->isUndoAvailable() : text->document()->isRedoAvailable());
    }
    if (auto* text = qobject_cast<QTextEdit*>(object)) {
        return !text->isReadOnly() &&
               (undo ? text->document()->isUndoAvailable() : text->document()->isRedoAvailable());
    }
    return false;
}

}  // namespace

// The window as parent ties this object's lifetime to the window.
UndoActions::UndoActions(ChangeHistory& history, QWidget* window, QMenu* menu, Hooks hooks)
    : QObject(window), m_window(window), m_history(history), m_hooks(std::move(hooks)) {
    m_undo = menu->addAction(QStringLiteral("Cofnij"));
    m_undo->setObjectName(QStringLiteral("undoAction"));
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_redo = menu->addAction(QStringLiteral("Ponów"));
    m_redo->setObjectName(QStringLiteral("redoAction"));
    m_redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    connect(m_undo, &QAction::triggered, this, [this] { m_hooks.undo(); });
    connect(m_redo, &QAction::triggered, this, [this] { m_hooks.redo(); });
    // Refreshing when the menu opens picks up hook answers that changed without the history
    // calling back.
    connect(menu, &QMenu::aboutToShow, this, &UndoActions::refresh);
    m_history.setChangedHandler([this] { refresh(); });
    // On the application the filter sees keys sent to every widget, hence the window check in
    // eventFilter.
    qApp->installEventFilter(this);
    refresh();
}

UndoActions::~UndoActions() {
    // Clearing the handler stops the history from calling refresh on a destroyed object.
    m_history.setChangedHandler({});
}

void UndoActions::refresh() {
    const bool writable = m_hooks.writable();
    // When the database cannot be written the unstored hook is not asked, and both actions end up
    // disabled.
    const QString unstored = writable ? m_hooks.unstored() : QString();
    const ChangeSubject* undo = m_history.nextUndo();
    const ChangeSubject* redo = m_history.nextRedo();
    if (!unstored.isEmpty()) {
        m_undo->setText(QStringLiteral("Cofnij ") + unstored);
    } else {
        m_undo->setText(undo ? QStringLiteral("Cofnij ") + utf8ToQString(describeChange(*undo))
                             : QStringLiteral("Cofnij"));
    }
    m_undo->setEnabled(writable && (undo || !unstored.isEmpty()));
    m_redo->setText(redo ? QStringLiteral("Ponów ") + utf8ToQString(describeChange(*redo))
                         : QStringLiteral("Ponów"));
    // Redo waits while anything is unstored, so "Cofnij" takes back those changes first.
    m_redo->setEnabled(writable && redo && unstored.isEmpty());
}

bool UndoActions::eventFilter(QObject* watched, QEvent* event) {
    // ShortcutOverride decides whether the action's own shortcut fires; KeyPress then carries the
    // key itself.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys of any other window, dialogs included, pass untouched.
    if (!widget || widget->window() != m_window) {
        return false;
    }
    const Key key = keyOf(*static_cast<QKeyEvent*>(event));
    if (key == Key::None || boxTakesKey(watched, key)) {
        return false;  // not ours, or the box's own typing to undo
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Taken as a key press, which comes next: a box would otherwise swallow it unused.
        event->accept();
        return true;
    }
    // Refreshing first makes the enabled check use the hooks' current answers.
    refresh();
    QAction* action = key == Key::Undo ? m_undo : m_redo;
    if (action->isEnabled()) {
        action->trigger();
    }
    // True even for a disabled action, so the key never reaches the box unused.
    return true;
}

}  // namespace ordavo

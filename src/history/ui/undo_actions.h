#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace ordavo {

class ChangeHistory;

// "Cofnij" (Ctrl+Z) and "Ponów" (Ctrl+Shift+Z, Ctrl+Y) of a window over its change history,
// each naming the step it would take and disabled when there is none. The keys go to a text box
// of the window while it has typing of its own to undo or redo, as Qt's boxes undo typing;
// otherwise to the history, wherever the focus is.
class UndoActions : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> undo;
        std::function<void()> redo;
        // Whether the database can be written now.
        std::function<bool()> writable;
        // What "Cofnij" takes back first when the form or a list holds changes not yet stored
        // ("niezapisane zmiany filmu „…”"); empty when there are none. Redo waits for them.
        std::function<QString()> unstored;
    };

    // Adds both actions to `menu`; watches the keys of `window`.
    UndoActions(ChangeHistory& history, QWidget* window, QMenu* menu, Hooks hooks);
    ~UndoActions() override;

    QAction* undoAction() const { return m_undo; }
    QAction* redoAction() const { return m_redo; }
    // Brings the texts and the enabled state up to date.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    ChangeHistory& m_history;
    Hooks m_hooks;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
};

}  // namespace ordavo

// ClipboardCommands: "Cortar", "Copiar" and "Pegar" of a document window's "Edición" menu, with
// the standard shortcuts (Ctrl+X, Ctrl+C, Ctrl+V). They act on what has the keyboard: a text
// field of the window (a find bar's, a tree row's inline field) edits its own text; anything
// else acts on the document: in text mode on the text view's selection, in tree mode on the
// selected node as JSON, copied in the stored style ("Copiar"), copied and deleted as one undo
// step ("Cortar"), or pasted as "Pegar JSON" pastes ("Pegar").
//
// Each item is enabled exactly when it would act, and follows the focus, the selection (of the
// field, the text or the tree), the clipboard, the mode and the text's read-only state.
//
//   auto *clipboard = new ClipboardCommands(window, editorView);
//   editMenu->addAction(clipboard->action(ClipboardCommands::Item::cut));
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <array>
#include <cstddef>

class QAction;
class QWidget;

namespace corvid {

class EditorView;

class ClipboardCommands : public QObject
{
    Q_OBJECT

public:
    enum class Item { cut, copy, paste };

    // The window and its view must outlive the commands; the window owns them.
    ClipboardCommands(QWidget *window, EditorView &view);

    QAction *action(Item item) const { return actions_[std::size_t(item)]; }

    // Whether the item would act now; what its action's enabling shows.
    bool canRun(Item item) const;
    void run(Item item);
    // Re-reads every item's enabling; runs by itself on each change it follows.
    void updateEnabled();

private:
    // The window's focused text field, if the keyboard is in one.
    QWidget *focusedField() const;
    void focusChanged();
    void documentAreaChanged();

    QWidget *window_;
    EditorView &view_;
    std::array<QAction *, 3> actions_ {};
    QPointer<QWidget> watchedField_;
    QMetaObject::Connection fieldConnection_;
};

} // namespace corvid

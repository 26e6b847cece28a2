/*
 * Runs three menu actions through one decision: canRun() works out whether an item would act now,
 * updateEnabled() copies that answer to the actions, and run() asks it again before acting. Both
 * canRun() and run() choose the target in the same order: the window's focused text field, then
 * the text view if there is one, then the tree. The constructor connects the signals that can
 * change the answer, while focusChanged() and documentAreaChanged() move the watching to the
 * current field or text view.
 */
#include "ClipboardCommands.h"

#include "EditorModel.h"
#include "EditorView.h"
#include "document/JSONDocument.h"
#include "document/Preferences.h"
#include "text/TextModeView.h"
#include "tree/TreeEditor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>

namespace corvid {

namespace {

using Item = ClipboardCommands::Item;

// Asks for the kinds of data only: reading another program's text on every change of the
// focus or the selection would fetch all of it each time.
bool clipboardHasText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

bool canRunIn(const QLineEdit &field, Item item)
{
    // A password field gives nothing away.
    const bool shown = field.echoMode() == QLineEdit::Normal;
    // Only the Normal echo mode counts as shown, so every masked mode refuses cut and copy. Paste
    // leaves the echo mode out, since it takes no text from the field.
    switch (item) {
    case Item::cut:
        return shown && field.hasSelectedText() && !field.isReadOnly();
    case Item::copy:
        return shown && field.hasSelectedText();
    case Item::paste:
        return !field.isReadOnly() && clipboardHasText();
    }
    return false;
}

bool canRunIn(const QPlainTextEdit &field, Item item)
{
    switch (item) {
    case Item::cut:
        return field.textCursor().hasSelection() && !field.isReadOnly();
    case Item::copy:
        return field.textCursor().hasSelection();
    case Item::paste:
        return field.canPaste();
    }
    return false;
}

TextModeView::ClipboardCommand textCommand(Item item)
{
    switch (item) {
    case Item::cut:
        return TextModeView::ClipboardCommand::cut;
    case Item::copy:
        return TextModeView::ClipboardCommand::copy;
    case Item::paste:
        break;
    }
    return TextModeView::ClipboardCommand::paste;
}

} // namespace

ClipboardCommands::ClipboardCommands(QWidget *window, EditorView &view)
    : QObject(window), window_(window), view_(view)
{
    const auto make = [&](Item item, const QString &text, QKeySequence::StandardKey key) {
        auto *action = new QAction(text, this);
        action->setShortcut(QKeySequence(key));
        connect(action, &QAction::triggered, this, [this, item] { run(item); });
        // The item's value is its index: cut 0, copy 1, paste 2. updateEnabled() turns indexes
        // back into items and run() indexes its method names the same way, so the enum's order
        // must match both.
        actions_[std::size_t(item)] = action;
    };
    make(Item::cut, tr("Cor&tar"), QKeySequence::Cut);
    make(Item::copy, tr("&Copiar"), QKeySequence::Copy);
    make(Item::paste, tr("&Pegar"), QKeySequence::Paste);

    // This signal comes for focus changes in all of the application's windows; focusedField()
    // filters out the others.
    connect(qApp, &QApplication::focusChanged, this, &ClipboardCommands::focusChanged);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
        &ClipboardCommands::updateEnabled);
    TreeEditor &tree = view.model().tree();
    connect(&tree, &TreeEditor::selectionChanged, this, &ClipboardCommands::updateEnabled);
    connect(&tree, &TreeEditor::outlineChanged, this, &ClipboardCommands::updateEnabled);
    connect(&tree, &TreeEditor::outlineReset, this, &ClipboardCommands::updateEnabled);
    connect(&view.document(), &JSONDocument::modeChanged, this, &ClipboardCommands::updateEnabled);
    connect(
        &view.document(), &JSONDocument::contentChanged, this, &ClipboardCommands::updateEnabled);
    connect(&view, &EditorView::documentAreaChanged, this, &ClipboardCommands::documentAreaChanged);
    // Sets the first enabling and hooks a text view that already exists. It must follow the three
    // make() calls, because updateEnabled() dereferences every action.
    documentAreaChanged();
}

QWidget *ClipboardCommands::focusedField() const
{
    QWidget *focus = QApplication::focusWidget();
    // With the focus in another window, no field counts, and the commands fall through to this
    // window's document.
    if (!focus || focus->window() != window_)
        return nullptr;
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
        return focus;
    return nullptr;
}

bool ClipboardCommands::canRun(Item item) const
{
    if (QWidget *field = focusedField()) {
        if (auto *line = qobject_cast<QLineEdit *>(field))
            return canRunIn(*line, item);
        return canRunIn(*qobject_cast<QPlainTextEdit *>(field), item);
    }
    if (TextModeView *text = view_.textView())
        return text->canRun(textCommand(item));
    const TreeEditor &tree = view_.model().tree();
    if (!tree.currentTree())
        return false;
    switch (item) {
    case Item::cut:
        return tree.canCutJSON();
    case Item::copy:
        return tree.canCopyJSON();
    case Item::paste:
        return tree.canPasteJSON();
    }
    return false;
}

void ClipboardCommands::run(Item item)
{
    if (!canRun(item))
        return;
    if (QWidget *field = focusedField()) {
        static constexpr const char *methods[] = {"cut", "copy", "paste"};
        // Called by name because the two field classes share no base that declares these slots;
        // both have all three, so Item::copy, index 1, invokes "copy" on either.
        QMetaObject::invokeMethod(field, methods[std::size_t(item)]);
    } else if (TextModeView *text = view_.textView()) {
        text->run(textCommand(item));
    } else {
        TreeEditor &tree = view_.model().tree();
        switch (item) {
        case Item::cut:
            tree.cutJSON(Preferences::style());
            break;
        case Item::copy:
            tree.copyJSON(Preferences::style());
            break;
        case Item::paste:
            tree.pasteJSON();
            break;
        }
    }
    updateEnabled();
}

void ClipboardCommands::updateEnabled()
{
    for (std::size_t i = 0; i < actions_.size(); ++i)
        actions_[i]->setEnabled(canRun(Item(i)));
}

void ClipboardCommands::focusChanged()
{
    // Only the field with the keyboard is followed: its selection enables Cortar and Copiar.
    QWidget *field = focusedField();
    // An unchanged field keeps its connection. A new one replaces it, so selection changes in the
    // field left behind no longer arrive. watchedField_ turns null when its widget is destroyed,
    // so a new field at the same address is not mistaken for the old one.
    if (field != watchedField_) {
        disconnect(fieldConnection_);
        watchedField_ = field;
        if (auto *line = qobject_cast<QLineEdit *>(field))
            fieldConnection_ = connect(
                line, &QLineEdit::selectionChanged, this, &ClipboardCommands::updateEnabled);
        else if (auto *edit = qobject_cast<QPlainTextEdit *>(field))
            fieldConnection_ = connect(
                edit, &QPlainTextEdit::selectionChanged, this, &ClipboardCommands::updateEnabled);
    }
    updateEnabled();
}

void ClipboardCommands::documentAreaChanged()
{
    // The callback belongs to one text view, so it is set again whenever the area changes; without
    // a text view, the tree's signals connected in the constructor do this work.
    if (TextModeView *text = view_.textView())
        text->setOnEditStateChange([this] { updateEnabled(); });
    updateEnabled();
}

} // namespace corvid

// TextModeView: what a document window asks of its text mode, and all it may know of it. The
// shell holds the view through this interface only, so the widget that draws the text can be
// replaced, or tested alone, without the shell noticing.
//
// create() makes today's view, registered as the document's text buffer for its lifetime. The
// view belongs to `parent`, like any widget: deleting widget() (or the parent) ends it, and so
// does deleting the TextModeView. It has no frame, it records its edits on `undoStack` (the
// window's one history, "Formato" steps included), and it calls `onUserEdit` once per change of
// characters the user makes; a reformat is the program's and calls nothing. That callback is the
// one notice of editing the shell needs; the caret's moves, and a text that could not be built,
// come through callbacks of their own (setOnCaretMove, setOnFailure), so the interface has no
// signals and is no QObject: the widget behind it can be any QWidget subclass.
//
//   TextModeView *text = TextModeView::create(document, &undoStack, [&] { validate(); }, area);
//   layout->addWidget(text->widget());
//   text->setBusy(model.isBusy());
//   text->goTo(TextLocation {.line = 3, .column = 1});
//   text->setOnCaretMove([&] { statusBar.show(text->caret()); });
//   text->showParseError(validator.state().error());
//   if (text->canRun(TextModeView::ClipboardCommand::copy))   // "Copiar" enabled
//       text->run(TextModeView::ClipboardCommand::copy);
#pragma once

#include "document/LineColumn.h"
#include "document/TextLocation.h"

#include <jsoncore/JSONParseError.h>

#include <cstddef>
#include <functional>
#include <optional>

class QString;
class QUndoStack;
class QWidget;

namespace corvid {

class JSONDocument;
class RunningTasks;

class TextModeView
{
public:
    // The document and the undo stack must outlive the view.
    static TextModeView *create(JSONDocument &document, QUndoStack *undoStack,
        std::function<void()> onUserEdit, QWidget *parent);

    virtual ~TextModeView() = default;

    // The widget to place in the window and to focus.
    virtual QWidget *widget() = 0;
    // The widget that receives what is dragged over the text, for the window to watch.
    virtual QWidget *dropArea() = 0;

    // True while a large text is still being built off the GUI thread; the view shows
    // "Cargando…", cannot be edited, and follows the content until it is done.
    virtual bool isLoading() const = 0;
    // While busy (a mode switch or a reformat converting) nothing can be typed, so nothing is lost
    // under the converted text. A loading view stays read-only either way.
    virtual void setBusy(bool busy) = 0;
    // Where the view's long work (its find bar's search and "Reemplazar todo") is announced, for
    // the status bar to show and cancel; not owned.
    virtual void setTasks(RunningTasks *tasks) = 0;

    // Carries out a caret-move request once: the same request (same id) again does nothing.
    // Places the caret at the location, scrolls it into view, takes the focus and briefly
    // highlights the target's line. While loading, the latest request waits for the text.
    virtual void goTo(const TextLocation &location) = 0;
    // Shows the find bar above the text and focuses its field ("Buscar…").
    virtual void openFindBar() = 0;
    // The same with its replace row ("Reemplazar…").
    virtual void openReplaceBar() = 0;
    // The next and the previous match of the last search, with the bar open or closed (F3,
    // Shift+F3); with no search yet, the bar opens.
    virtual void findNext() = 0;
    virtual void findPrevious() = 0;

    // Where the caret is, counted as a parse error's place is (see LineColumn). It follows the
    // caret once the event loop has run: the column of a caret far along a long line is counted
    // in bounded steps over a few passes, so no keystroke waits for it. Line 1, column 1 while
    // loading.
    virtual LineColumn caret() const = 0;
    // The caret's byte offset in the UTF-8 text as it stands, at once (0 while loading).
    virtual std::size_t caretOffset() const = 0;
    // Called, on the GUI thread, each time caret() changes: typing, keys, clicks, goTo, a load.
    virtual void setOnCaretMove(std::function<void()> onCaretMove) = 0;
    // Called with the message when a large text could not be built off the GUI thread (out of
    // memory): the view shows the message where the text would be and stays read-only; the
    // document is untouched.
    virtual void setOnFailure(std::function<void(const QString &message)> onFailure) = 0;

    // The latest verdict's error (nullopt when the text is valid or unchecked), found in the text
    // as it stands: its character is marked in the text and its line number in the gutter, until
    // the next change of characters.
    virtual void showParseError(const std::optional<jsoncore::JSONParseError> &error) = 0;
    // The text and its line numbers at `percent` of their normal size; the caret's line stays in
    // view.
    virtual void setZoom(int percent) = 0;

    // The window's "Cortar", "Copiar" and "Pegar" on the text: whether each would act now
    // (cutting needs a selection and an editable text, copying a selection, pasting an editable
    // text and a clipboard that holds text), and acting as the view's own keys do.
    enum class ClipboardCommand { cut, copy, paste };
    virtual bool canRun(ClipboardCommand command) const = 0;
    virtual void run(ClipboardCommand command) = 0;
    // Called each time the selection starts or stops being empty, or the text starts or stops
    // being editable, so that canRun may answer otherwise. The clipboard's changes are not told.
    virtual void setOnEditStateChange(std::function<void()> onChange) = 0;

protected:
    TextModeView() = default;
    TextModeView(const TextModeView &) = delete;
    TextModeView &operator=(const TextModeView &) = delete;
};

} // namespace corvid

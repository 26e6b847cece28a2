// JSONTextView: text mode of a document window. A QPlainTextEdit itself (no wrapper widget), with
// the line-number gutter in its left viewport margin and the syntax highlighter on its document.
// It is the view TextModeView::create makes: the shell reaches it through that interface only.
//
// The document's text is loaded into a DocumentTextBuffer, byte-exact, and registered as the
// document's text buffer for the view's lifetime. A large text is built into a QTextDocument on
// a worker while the view stays read-only and empty (isLoading(), "Cargando…"); the document is
// registered once the built one is installed, until then currentText() is the content's. Every
// change of characters goes to the gutter (the highlighter follows the document itself); a user
// edit also marks the buffer edited and calls onTextChange once. A replaceAll (a reformat) is a
// program edit and calls nothing; changes of formats alone reach neither the gutter nor
// onTextChange.
//
// The caret's place (caret()) is counted on a zero-delay timer after each move, at most
// caretBudget units of a long line per event-loop pass, from a ColumnCounter's checkpoints on the
// caret's line, and reported through the caret-move callback once it changed. A parse error is
// shown as a wavy underline of its character (or of the one before it, at a line's end), merged
// with the go-to indicator and the find bar's highlights, and as its line number in the gutter's
// error colour; any change of characters takes both away until the next verdict.
//
// The window's undo stack, once set, is the one history: each step the widget's document records
// from the user becomes a TextEditStep on it, between the reformats' "Formato" steps, and the
// widget's own undo keys and menu items go to the stack. Without one the widget keeps its own.
//
//   JSONTextView view(document, [&] { host.textChanged(); });
//   view.setUndoStack(&window.undoStack());
//   view.goTo(TextLocation {.line = 3, .column = 1});
#pragma once

#include "document/TextLocation.h"
#include "text/ColumnCounter.h"
#include "text/DocumentTextBuffer.h"
#include "text/LineIndex.h"
#include "text/TextModeView.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>
#include <QUndoStack>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvid {

class FindBar;
class JSONDocument;
class LineNumberGutter;
class SyntaxHighlighter;

class JSONTextView : public QPlainTextEdit, public TextModeView
{
    Q_OBJECT

public:
    // How long goTo's highlight of the target line stays.
    static constexpr int indicatorMilliseconds = 1000;
    // Document margin plus extra viewport margin give 6 px left and right, 8 px top and bottom.
    static constexpr int horizontalInset = 6;
    static constexpr int verticalInset = 8;
    // Texts longer than this many bytes are built off the GUI thread.
    static constexpr std::size_t largeText = 1 << 20;
    // Above this many lines a built text's block layouts are made on the worker too.
    static constexpr int manyBlocks = 1'000'000;
    // Units of a line the caret's column is counted over in one event-loop pass.
    static constexpr qint64 caretBudget = 1 << 18;

    JSONTextView(
        JSONDocument &document, std::function<void()> onTextChange, QWidget *parent = nullptr);
    ~JSONTextView() override;

    void setUndoStack(QUndoStack *stack) { undoStack_ = stack; }
    QUndoStack *undoStack() const { return undoStack_; }

    // TextModeView. goTo places the caret at offset(location) and highlights the whole line.
    QWidget *widget() override { return this; }
    QWidget *dropArea() override { return viewport(); }
    bool isLoading() const override { return loading_; }
    void setBusy(bool busy) override;
    void goTo(const TextLocation &location) override;
    void openFindBar() override;
    LineColumn caret() const override { return caret_; }
    void setOnCaretMove(std::function<void()> onCaretMove) override;
    void showParseError(const std::optional<jsoncore::JSONParseError> &error) override;

    // The parse error's mark, empty when none is shown.
    const QList<QTextEdit::ExtraSelection> &errorMark() const { return errorMark_; }

    const std::optional<TextLocation> &lastGoTo() const { return lastGoTo_; }
    bool isShowingIndicator() const { return !indicator_.isEmpty(); }

    // The find bar, a strip above the text (and the gutter); Ctrl+F in the text opens it.
    FindBar *findBar() const { return findBar_; }

    DocumentTextBuffer &buffer() { return *buffer_; }
    LineNumberGutter *gutter() const { return gutter_; }
    SyntaxHighlighter *highlighter() const { return highlighter_; }

signals:
    // A large text has been installed and registered; the view is editable unless busy.
    void loaded();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct PendingEdit
    {
        int position = 0;
        int removed = 0;
        int added = 0;
        bool program = false;
        bool charactersMoved = false;
    };

    // Wires the gutter, the highlighter and the change handlers to the view's current document.
    void attach();
    void registerBuffer(std::string_view text);
    void startBuild(std::string text);
    void install(QTextDocument *built, LineIndex lines);
    void finishLoading();
    void moveCaret(const TextLocation &location);
    void contentsChange(int position, int removed, int added);
    void contentsChanged();
    void undoStepAdded();
    void placeGutter();
    // The go-to indicator, the find bar's highlights and the error's mark, together.
    void showExtraSelections();
    void countCaret();
    void clearParseError();
    QTextCharFormat errorFormat() const;
    // The document's text in [from, to), block separators as U+2029. Keeps the last block's text
    // it read until forgetBlockText(), which each caller calls before the text can change.
    QString textBetween(qint64 from, qint64 to) const;
    void forgetBlockText();

    JSONDocument &document_;
    std::function<void()> onTextChange_;
    QPointer<QUndoStack> undoStack_;
    std::unique_ptr<DocumentTextBuffer> buffer_;
    SyntaxHighlighter *highlighter_ = nullptr;
    LineNumberGutter *gutter_ = nullptr;
    FindBar *findBar_ = nullptr;
    QList<QTextEdit::ExtraSelection> indicator_;
    QList<QTextEdit::ExtraSelection> errorMark_;
    ColumnCounter columns_;
    LineColumn caret_;
    std::function<void()> onCaretMove_;
    QTimer caretTimer_;
    mutable QString blockText_;
    mutable int blockTextNumber_ = -1;
    // Kept at the end of the text: every insertion or removal moves it, a change of formats
    // does not, so its move tells a same-length replacement from a recolouring.
    QTextCursor sentinel_;
    std::optional<PendingEdit> pending_;
    std::optional<TextLocation> lastGoTo_;
    std::optional<TextLocation> deferredGoTo_;
    std::optional<jsoncore::JSONParseError> deferredError_;
    bool loading_ = false;
    bool busy_ = false;
    QTimer indicatorTimer_;
};

} // namespace corvid

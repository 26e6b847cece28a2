// StoreTextView: text mode of a document window, a code editor drawn by hand over a TextStore.
//
// Only what is visible is laid out: the visible lines, and of a long line only the visible
// stretch (from a LineCells checkpoint at or before the left edge to just past the right edge),
// so a line of a gigabyte costs what a short one costs. Lines do not wrap and all have one height:
// the vertical geometry is lineCount() × lineHeight, so any jump is O(log n). Horizontally the
// text is a grid of monospaced cells (LineCells): a character's x is the cells before it times
// the cell width, whatever the line's length. Control characters (and the CR of CR LF, U+2028,
// U+2029) are drawn as visible symbols and stay as they are in the store; tabs are drawn as spaces
// up to the next tab stop.
//
// Offsets are bytes of the UTF-8 text (TextSnapshot). The caret moves by grapheme cluster, word,
// line and page; typing, Return (the text's dominant line end plus the line's indentation),
// Backspace/Delete and paste are user edits: each becomes a step ("Escritura") on the window's
// undo stack, consecutive typing merged, and calls onUserEdit once. A reformat (replaceAll) is the
// program's and calls nothing. Undo and redo restore exact snapshots, O(1).
//
// A large text is indexed on a worker while the view shows "Cargando…" read-only (isLoading());
// a goTo and a parse error requested meanwhile wait for it.
//
//   StoreTextView view(document, &undoStack, [&] { validate(); });
//   view.setSelection(0, view.text().lineEnd(0));
//   QRect r = view.characterRect(view.caretOffset());
//   view.setHighlights({{.begin = 4, .end = 9, .current = true}});
#pragma once

#include "document/TextLocation.h"
#include "text/StoreTextBuffer.h"
#include "text/TextModeView.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QUndoStack;

namespace corvid {

class TextFindBar;
class JSONDocument;

class StoreTextView : public QAbstractScrollArea, public TextModeView
{
    Q_OBJECT

public:
    // How long goTo's highlight of the target line stays.
    static constexpr int indicatorMilliseconds = 1000;
    // Between the viewport's edges (and the gutter) and the text.
    static constexpr int horizontalInset = 6;
    static constexpr int verticalInset = 8;
    // Texts longer than this many bytes are indexed off the GUI thread.
    static constexpr std::size_t largeText = 1 << 20;
    // Lines shorter than this are laid out whole and their layout cached.
    static constexpr std::size_t shortLine = 16 * 1024;
    // Bytes of a long line the caret's column is counted over in one event-loop pass.
    static constexpr std::size_t caretBudget = 1 << 18;

    struct Highlight
    {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool current = false;
    };

    StoreTextView(JSONDocument &document, QUndoStack *undoStack, std::function<void()> onUserEdit,
        QWidget *parent = nullptr);
    ~StoreTextView() override;

    // TextModeView.
    QWidget *widget() override { return this; }
    QWidget *dropArea() override { return viewport(); }
    bool isLoading() const override { return buffer_->isLoading(); }
    void setBusy(bool busy) override;
    void goTo(const TextLocation &location) override;
    void openFindBar() override;
    LineColumn caret() const override { return caret_; }
    void setOnCaretMove(std::function<void()> onCaretMove) override;
    void showParseError(const std::optional<jsoncore::JSONParseError> &error) override;

    StoreTextBuffer &buffer() { return *buffer_; }
    // The text now.
    const TextSnapshot &text() const { return buffer_->current(); }

    std::size_t caretOffset() const { return caretAt_; }
    std::size_t anchorOffset() const { return anchor_; }
    // Selects [anchor, caret) (either order) and scrolls the caret into view.
    void setSelection(std::size_t anchor, std::size_t caret);
    void ensureVisible(std::size_t offset);
    // The cell of the character at `offset` in viewport coordinates (a caret-wide cell at a
    // line's end); for any offset, however far along its line, from the cell count.
    QRect characterRect(std::size_t offset) const;
    // The code point boundary nearest the point (its line, then its cell).
    std::size_t offsetAt(QPoint viewportPoint) const;

    // Drawn behind the text, the current one in the selection's colours (the find bar's matches).
    void setHighlights(std::vector<Highlight> highlights);
    const std::vector<Highlight> &highlights() const { return highlights_; }
    // Bytes from the first visible line's start to the last visible line's end.
    std::pair<std::size_t, std::size_t> visibleRange() const;
    // Replaces [from, to) by `text` as one user step on the undo stack named `undoText`.
    void replaceRange(
        std::size_t from, std::size_t to, std::string_view text, const QString &undoText);

    // The find bar's place, above the text; set by whoever makes the bar.
    void setFindBar(TextFindBar *bar);
    TextFindBar *findBar() const { return findBar_; }
    // Called by openFindBar() (the find bar's owner opens it); without one nothing happens.
    void setOnOpenFindBar(std::function<void()> open) { onOpenFindBar_ = std::move(open); }

    const std::optional<TextLocation> &lastGoTo() const { return lastGoTo_; }
    bool isShowingIndicator() const { return indicatorLine_.has_value(); }
    // The parse error's place shown: the marked byte and its line, nullopt when none.
    std::optional<std::size_t> errorOffset() const { return errorOffset_; }
    std::optional<std::size_t> errorLine() const { return errorLine_; }

    QFont textFont() const { return font_; }
    int lineHeight() const { return lineHeight_; }
    int cellWidth() const { return cellWidth_; }
    int gutterWidth() const;
    int firstVisibleLine() const;

signals:
    // Every change of characters, the program's included, after the text changed.
    void textChanged(std::size_t offset, std::size_t removed, std::size_t inserted);
    void caretMoved();
    void scrolled();
    // A large text has been installed and registered; editable unless busy.
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    class EditCommand;
    struct Stretch;

    void bufferChanged(const StoreTextBuffer::Change &change);
    void finishLoading();
    void updateMetrics();
    void updateScrollBars();
    void paintGutter(QPainter &painter, const QRect &rect);
    void paintLine(QPainter &painter, std::size_t line, int y);
    Stretch stretchOf(std::size_t line, std::size_t from, std::size_t to) const;
    std::size_t cellsBefore(std::size_t offset) const;
    int xOf(std::size_t offset) const;
    int topOf(std::size_t line) const;

    // Moves the caret (and the anchor unless extending), scrolls it into view, reports the move.
    void moveCaret(std::size_t offset, bool extend, bool keepDesiredCell = false);
    std::size_t nextCluster(std::size_t offset) const;
    std::size_t previousCluster(std::size_t offset) const;
    std::size_t nextWord(std::size_t offset) const;
    std::size_t previousWord(std::size_t offset) const;
    std::pair<std::size_t, std::size_t> wordAt(std::size_t offset) const;
    std::size_t lineMove(std::size_t offset, long long lines);

    bool isReadOnly() const;
    // A user edit of [from, to) to `text`: one undo step, merged into the previous one when
    // `merge` and it is typing right after it.
    void userEdit(std::size_t from, std::size_t to, std::string_view text, const QString &undoText,
        bool merge);
    void insertTyped(std::string_view text);
    void removeSelection();
    void cut();
    void copy() const;
    void paste();
    void selectAll();
    void countCaret();
    void clearParseError();
    void placeViewport();
    void autoScroll();

    JSONDocument &document_;
    QPointer<QUndoStack> undoStack_;
    std::function<void()> onUserEdit_;
    std::unique_ptr<StoreTextBuffer> buffer_;
    TextFindBar *findBar_ = nullptr;
    std::function<void()> onOpenFindBar_;

    QFont font_;
    QFont gutterFont_;
    int lineHeight_ = 1;
    int ascent_ = 1;
    int cellWidth_ = 1;

    std::size_t anchor_ = 0;
    std::size_t caretAt_ = 0;
    std::optional<std::size_t> desiredCell_;
    bool caretVisible_ = true;
    QTimer blinkTimer_;
    QString preedit_;

    // Per-line cells, colours and layouts, dropped when the text changes in ways they cannot
    // follow.
    struct LineCaches;
    std::unique_ptr<LineCaches> caches_;

    std::vector<Highlight> highlights_;
    std::optional<std::size_t> indicatorLine_;
    QTimer indicatorTimer_;
    std::optional<std::size_t> errorOffset_;
    std::optional<std::size_t> errorLine_;
    std::optional<jsoncore::JSONParseError> deferredError_;
    std::optional<TextLocation> lastGoTo_;
    std::optional<TextLocation> deferredGoTo_;

    LineColumn caret_;
    std::function<void()> onCaretMove_;
    QTimer caretTimer_;
    std::size_t countedLine_ = 0;
    std::size_t countedOffset_ = 0;
    std::size_t countedUnits_ = 0;

    bool busy_ = false;
    bool mergeTyping_ = false;
    int clickCount_ = 0;
    QElapsedTimer lastClick_;
    QPoint lastClickPoint_;
    bool selectingWords_ = false;
    bool selectingLines_ = false;
    std::pair<std::size_t, std::size_t> clickUnit_;
    QTimer autoScrollTimer_;
    QPoint dragPoint_;
    bool dragging_ = false;
    std::size_t longestCells_ = 0;
};

} // namespace corvid

// JSONTextView: text mode of a document window, a code editor drawn by hand over a TextStore.
//
// Only what is visible is laid out: the visible lines, and of a long line only the visible
// stretch (from a boundary a few cells before the left edge, whose cells LineCells counts from
// its checkpoints, to a few past the right edge; kept while scrolling stays within it), so a
// line of a gigabyte costs what a short one costs. Lines do not wrap and all have one height:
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
// a goTo and a parse error requested meanwhile wait for it. caret() is counted in grapheme
// clusters after each move, at most caretBudget bytes of a long line per event-loop pass (on a
// worker when more than farScan bytes are left). The view makes its find bar (TextFindBar), which
// places itself above the text; Ctrl+F opens it. A glyph whose advance is not its cells' width (a
// fallback font's) is spaced to fit them; only a cluster drawn as one glyph (an emoji sequence)
// still shifts what follows it on screen.
//
// A jump (goTo, a find, the parse error, the scroll bar) more than farScan bytes along a long line
// past what is counted of it is shown at once: the cells there are estimated (a byte a cell from
// the last checkpoint, exact for ASCII without tabs) and the stretch drawn without colours, while
// a worker counts and colours the line up to it (isCatchingUp()); then the view takes the exact
// cells, scrolled by the estimate's error so that nothing moves on screen, and the colours.
//
//   JSONTextView view(document, &undoStack, [&] { validate(); });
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
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QUndoStack;

namespace corvid {

class TextFindBar;
class JSONDocument;
class LongTask;
class RunningTasks;

class JSONTextView : public QAbstractScrollArea, public TextModeView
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
    // Bytes of a long line counted or coloured on the GUI thread for a jump or a paint.
    static constexpr std::size_t farScan = 4 << 20;

    struct Highlight
    {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool current = false;
    };

    JSONTextView(JSONDocument &document, QUndoStack *undoStack, std::function<void()> onUserEdit,
        QWidget *parent = nullptr);
    ~JSONTextView() override;

    // TextModeView.
    QWidget *widget() override { return this; }
    QWidget *dropArea() override { return viewport(); }
    bool isLoading() const override { return buffer_->isLoading(); }
    void setBusy(bool busy) override;
    void setTasks(RunningTasks *tasks) override;
    void goTo(const TextLocation &location) override;
    void openFindBar() override;
    void openReplaceBar() override;
    void findNext() override;
    void findPrevious() override;
    LineColumn caret() const override { return caret_; }
    void setOnCaretMove(std::function<void()> onCaretMove) override;
    void setOnFailure(std::function<void(const QString &)> onFailure) override
    {
        onFailure_ = std::move(onFailure);
    }
    void showParseError(const std::optional<jsoncore::JSONParseError> &error) override;
    bool canRun(ClipboardCommand command) const override;
    void run(ClipboardCommand command) override;
    void setOnEditStateChange(std::function<void()> onChange) override
    {
        onEditStateChange_ = std::move(onChange);
    }
    void setZoom(int percent) override;

    StoreTextBuffer &buffer() { return *buffer_; }
    // The text now.
    const TextSnapshot &text() const { return buffer_->current(); }

    std::size_t caretOffset() const override { return caretAt_; }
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
    // Makes `after` (built from the text now, differing from it in [from, from + removed), which
    // became `inserted` bytes) the text, as one user step named `undoText`; the caret goes to the
    // end of the changed stretch. False, changing nothing, when the view is read-only.
    bool installText(const TextSnapshot &after, std::size_t from, std::size_t removed,
        std::size_t inserted, const QString &undoText);

    // The find bar's place, above the text; set by whoever makes the bar.
    void setFindBar(TextFindBar *bar);
    TextFindBar *findBar() const;
    // Called by openFindBar() (the find bar's owner opens it); without one nothing happens.
    void setOnOpenFindBar(std::function<void()> open) { onOpenFindBar_ = std::move(open); }

    const std::optional<TextLocation> &lastGoTo() const { return lastGoTo_; }
    bool isShowingIndicator() const { return indicatorLine_.has_value(); }
    // The parse error shown: the bytes under the wave, and its line (0-based) in the gutter.
    std::optional<std::pair<std::size_t, std::size_t>> errorMark() const
    {
        return errorOffset_ ? std::optional(std::pair(*errorOffset_, errorEnd_)) : std::nullopt;
    }
    std::optional<std::size_t> errorLine() const { return errorLine_; }
    // Nothing can be typed: loading, or busy (setBusy).
    bool isReadOnly() const;
    // A worker is counting or colouring a long line for what is shown.
    bool isCatchingUp() const { return catchingUp_; }

    QFont textFont() const { return font_; }
    int lineHeight() const { return lineHeight_; }
    qreal cellWidth() const { return cellWidth_; }
    int gutterWidth() const;
    // The first line (0-based) at the top of the viewport, and how many lines fit in it whole.
    std::size_t firstVisibleLine() const;
    std::size_t visibleLineCount() const;
    // The first cell at the left edge.
    std::size_t firstVisibleCell() const;

    // One line number as the gutter paints it: its baseline in gutter coordinates.
    struct GutterLabel
    {
        std::size_t number = 0; // 1-based
        int baseline = 0;
        bool current = false;
        bool error = false;
        friend bool operator==(const GutterLabel &, const GutterLabel &) = default;
    };
    std::vector<GutterLabel> gutterLabels() const;
    // What is drawn of a line (its visible stretch when it is long: tabs as spaces, controls as
    // symbols) and its colours, as QTextLayout ranges over that text.
    QString displayedText(std::size_t line) const;
    QList<QTextLayout::FormatRange> displayedFormats(std::size_t line) const;
    QWidget *gutter() const;
    QColor gutterColour(bool current) const;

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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class EditCommand;
    class Gutter;
    struct LineCaches;
    struct Layout;
    struct CaughtUp;
    struct CaretCount;
    struct Edit
    {
        TextSnapshot before;
        TextSnapshot after;
        StoreTextBuffer::Change change;
        std::pair<std::size_t, std::size_t> selectionBefore;
        std::pair<std::size_t, std::size_t> selectionAfter;
    };

    void open(std::shared_ptr<const std::string> original);
    void bufferChanged(const StoreTextBuffer::Change &change);
    void finishLoading();
    // Starts or ends the load's task ("Cargando…") as the view is loading or not.
    void announceLoad();
    void updateMetrics();
    void updateScrollBars();
    // The horizontal range's longest line, measured anew for a whole new text.
    void measureLongestLine();
    void placeViewport();
    void paintGutter(QPainter &painter, const QRect &rect);
    void paintPicture(QPainter &painter, const QRectF &cell, char16_t picture) const;
    // The font's advance of a code point, its fallbacks' included.
    qreal advanceOf(char32_t c) const;
    void paintLine(QPainter &painter, std::size_t line, int y, const QRect &dirty);
    std::shared_ptr<Layout> layoutOf(std::size_t line) const;
    std::size_t cellsBefore(std::size_t offset) const;
    std::size_t cellsOfLine(std::size_t line) const;
    qint64 xOfCells(std::size_t cells) const;
    qint64 topOf(std::size_t line) const;

    // Moves the caret (and the anchor unless extending), scrolls it into view, reports the move.
    void moveCaret(std::size_t offset, bool extend, bool keepDesiredCell = false);
    void setSelectionQuietly(std::size_t anchor, std::size_t caret);
    // The nearest boundary of `type` before `offset` on its line, among those with one of the
    // `wanted` reasons (any if none); the previous line's end at a line's start.
    std::size_t stepBack(std::size_t offset, QTextBoundaryFinder::BoundaryType type,
        QTextBoundaryFinder::BoundaryReasons wanted) const;
    std::size_t nextCluster(std::size_t offset) const;
    std::size_t previousCluster(std::size_t offset) const;
    std::size_t nextWord(std::size_t offset) const;
    std::size_t previousWord(std::size_t offset) const;
    std::pair<std::size_t, std::size_t> wordAt(std::size_t offset) const;
    std::pair<std::size_t, std::size_t> lineAt(std::size_t offset) const;
    std::size_t verticalMove(std::size_t offset, long long lines);
    std::size_t offsetOf(const TextLocation &location) const;
    void handleKey(QKeyEvent *event);
    bool isEditingKey(QKeyEvent *event) const;

    // A user edit of [from, to) to `text`: one undo step, merged into the previous one when
    // `typing` continues typing right after it.
    void userEdit(std::size_t from, std::size_t to, std::string_view text, const QString &undoText,
        bool typing);
    void applyStep(const TextSnapshot &snapshot, const StoreTextBuffer::Change &change,
        std::pair<std::size_t, std::size_t> selection);
    void insertTyped(std::string_view text);
    void insertLineEnd();
    void removeBackward(bool word);
    void removeForward(bool word);
    void cut();
    void copy() const;
    void paste();
    void selectAll();
    std::string selectedText() const;
    void countCaret();
    // Counts (when its cells are assumed) and colours line `line` on a worker, up to what is
    // shown of it; one job at a time, the latest request run after it.
    void catchUp(std::size_t line);
    // Scrolled to `cell` of a long line far past what is counted of it: the place there is
    // assumed a byte a cell from the last known one, and counted on a worker.
    void assumeScrolledTo(std::size_t line, std::size_t cell);
    void caughtUp(std::size_t line, CaughtUp &done);
    // Calls onEditStateChange when the selection's emptiness or the read-only state changed.
    void reportEditState();
    void clearParseError();
    void autoScroll();
    void restartBlink();

    JSONDocument &document_;
    QPointer<QUndoStack> undoStack_;
    std::function<void()> onUserEdit_;
    std::unique_ptr<StoreTextBuffer> buffer_;
    std::unique_ptr<LineCaches> caches_;
    Gutter *gutter_ = nullptr;
    // As a widget: its teardown, when it is no TextFindBar any more, still reaches eventFilter.
    QPointer<QWidget> findBar_;
    // The load of a large text, shown among the window's tasks (it cannot be stopped).
    QPointer<RunningTasks> tasks_;
    std::shared_ptr<LongTask> loadTask_;
    std::function<void()> onOpenFindBar_;
    std::function<void(const QString &)> onFailure_;
    std::function<void()> onEditStateChange_;
    std::pair<bool, bool> reportedEditState_ {false, true}; // a selection, read-only
    QString loadFailure_; // shown instead of "Cargando…" when the text could not be built

    QFont font_;
    int zoom_ = 100;
    QFont gutterFont_;
    int lineHeight_ = 1;
    int ascent_ = 1;
    qreal cellWidth_ = 1;
    bool picturesInFont_ = false; // the control pictures (␀, ␍, …)
    mutable std::unordered_map<char32_t, qreal> advances_;
    std::size_t lineCount_ = 1;
    std::size_t longestCells_ = 0;

    std::size_t anchor_ = 0;
    std::size_t caretAt_ = 0;
    std::optional<std::size_t> desiredCell_;
    bool caretVisible_ = true;
    QTimer blinkTimer_;
    QString preedit_;
    // Where the latest typing ended, while the next key may still join its undo step.
    std::optional<std::size_t> typedUntil_;
    bool applying_ = false;

    std::vector<Highlight> highlights_;
    std::optional<std::size_t> indicatorLine_;
    QTimer indicatorTimer_;
    std::optional<std::size_t> errorOffset_;
    std::size_t errorEnd_ = 0;
    std::optional<std::size_t> errorLine_;
    std::optional<std::optional<jsoncore::JSONParseError>> deferredError_;
    std::optional<TextLocation> lastGoTo_;
    std::optional<TextLocation> deferredGoTo_;

    LineColumn caret_;
    std::function<void()> onCaretMove_;
    QTimer caretTimer_;
    // Clusters counted along the caret's line: (offset, clusters before it) pairs.
    std::size_t countedLineStart_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> counted_;

    bool busy_ = false;
    QElapsedTimer lastDoubleClick_;
    enum class Unit { character, word, line };
    Unit dragUnit_ = Unit::character;
    std::pair<std::size_t, std::size_t> dragOrigin_;
    bool dragging_ = false;
    QPoint dragPoint_;
    QTimer autoScrollTimer_;
    quint64 loadGeneration_ = 0;
    bool catchingUp_ = false;
    bool countingCaret_ = false; // clusters far along the caret's line, on a worker
    std::optional<std::size_t> catchUpNext_; // a line asked for while a job ran
    std::stop_source longestStop_;
};

} // namespace corvid

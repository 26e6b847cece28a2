/*
 * Shows and edits a JSON text kept as bytes in a StoreTextBuffer; places are byte offsets, widths
 * are counted in cells. Keys, mouse and input methods end in userEdit(), which changes the buffer;
 * the buffer calls bufferChanged(), which mends caches, scroll bars and caret, and an EditCommand
 * holding both snapshots goes on the undo stack, to come back through applyStep(). Painting goes
 * from paintEvent() to paintLine() and layoutOf(), over per-line caches of cells, colours and
 * layouts. Far along a long line positions are estimated first, then put right by catchUp() and
 * caughtUp(). Large texts load on a worker, and requests wait until finishLoading().
 */
#include "text/JSONTextView.h"

#include "document/JSONDocument.h"
#include "document/PaletteTone.h"
#include "platform/Background.h"
#include "platform/JobFailure.h"
#include "platform/LongTask.h"
#include "platform/RunningTasks.h"
#include "text/ScrollBarCache.h"
#include "text/TextFindBar.h"
#include "text/TextStyle.h"
#include "text/TextViewAccessible.h"
#include "text/store/Graphemes.h"
#include "text/store/JSONColouring.h"
#include "text/store/LineCells.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QUndoCommand>
#include <QUndoStack>

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>

namespace corvid {

namespace {

// Pixels between a line number's last digit and the gutter's right edge.
constexpr int gutterRightMargin = 8;
// Pixels the gutter has beyond its digits: 16 here less the 8 of the right margin leaves 8 to the
// left of the longest number.
constexpr int gutterWidthMargin = 16;
// Bytes either side of the caret a cluster or word step reads.
constexpr std::size_t stepWindow = 1024;
// Bytes a cluster count reads at once.
constexpr std::size_t clusterWindow = 1 << 16;
// Bytes between the caret count's checkpoints along a line.
constexpr std::size_t caretSpacing = 4096;
// Cells a long line's layout reaches past either edge of the viewport.
constexpr std::size_t stretchMargin = 64;
// Lines whose caches are kept (the visible ones and those measured lately). Each holds a laid-out
// line, whose destruction costs: a larger cap made a whole-text change after long scrolling (a
// "Reemplazar todo") stall for milliseconds just dropping them.
constexpr std::size_t cachedLines = 512;
// A selection's start at most this far before its end is counted from with it after a far jump.
constexpr std::size_t selectionReach = 64 << 10;
// QUndoStack offers a new command to the previous one for merging when both return the same id, so
// typing steps share this one.
constexpr int mergeId = 0x5458;

// True for the second to fourth bytes of a UTF-8 character, 0x80 to 0xbf.
bool isContinuation(int byte)
{
    return byte >= 0x80 && byte < 0xc0;
}

// The code point boundary at or before `offset`.
std::size_t alignBack(const TextSnapshot &text, std::size_t offset)
{
    // An offset past the text becomes its end, and the loop then asks byteAt() for that end too.
    offset = std::min(offset, text.size());
    // A UTF-8 character has at most four bytes, so three steps reach its first one: in a character
    // at 10 to 13, offset 13 goes back to 10. The bound also keeps a run of stray continuation
    // bytes from being walked to its start.
    for (int k = 0; k < 3 && offset > 0 && isContinuation(text.byteAt(offset)); ++k)
        --offset;
    return offset;
}

// The code point boundary at or after `offset`, with the same bound of three steps as alignBack().
// Ends of ranges go through here and starts through alignBack(), so a range grows to whole
// characters instead of cutting one.
std::size_t alignForward(const TextSnapshot &text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    for (int k = 0; k < 3 && offset < text.size() && isContinuation(text.byteAt(offset)); ++k)
        ++offset;
    return offset;
}

// Code points of [from, to) as UTF-16, each unit with the byte offset of its code point, and one
// more entry, `to`, at the end.
struct Decoded
{
    QString text;
    // One entry longer than the text and never decreasing, which unitOf() needs for its binary
    // search. Units that came from one character, such as a surrogate pair or the spaces of a tab,
    // repeat its offset.
    std::vector<std::size_t> byteOf;

    // The first unit at or after byte `offset`.
    qsizetype unitOf(std::size_t offset) const
    {
        // With repeated offsets this is the first unit of the character. An offset inside a
        // character gives the unit after it: for a two-byte character at 5 and `to` at 7, byteOf
        // is {5, 7} and unitOf(6) is 1.
        return std::lower_bound(byteOf.begin(), byteOf.end(), offset) - byteOf.begin();
    }
};

// The symbol drawn for a character that has no glyph of its own, or 0 for none.
char16_t symbolFor(char32_t c)
{
    // Unicode has the pictures of these controls in the same order from U+2400, so a carriage
    // return, 0x0d, becomes U+240D. The tab is left out because decode() turns it into spaces.
    if (c < 0x20 && c != '\t')
        return static_cast<char16_t>(0x2400 + c);
    // Delete is outside the row of controls below 0x20, so the sum above does not give its
    // picture.
    if (c == 0x7f)
        return u'\u2421';
    // The controls from 0x80 to 0x9f share one symbol, which paintPicture() labels "C1".
    if (c >= 0x80 && c < 0xa0)
        return u'\u2426';
    // Left in the text, a line separator would end the line inside QTextLayout, and layoutOf()
    // creates a single line.
    if (c == 0x2028)
        return u'\u2424';
    if (c == 0x2029)
        return u'\u00b6';
    return 0;
}

// `display`: tabs as spaces to the next stop (from `cells` at `from`) and controls as their
// symbols, whose units go to `symbols`.
Decoded decode(const TextSnapshot &text, std::size_t from, std::size_t to, bool display = false,
    std::size_t cells = 0, std::vector<std::pair<qsizetype, qsizetype>> *symbols = nullptr)
{
    Decoded out;
    const std::string bytes = text.text(from, to - from);
    // UTF-8 needs at least as many bytes as UTF-16 needs units, so this is enough room unless tabs
    // are widened.
    out.text.reserve(static_cast<qsizetype>(bytes.size()));
    out.byteOf.reserve(bytes.size() + 1);
    const auto n = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < n) {
        const std::size_t at = from + static_cast<std::size_t>(i);
        UChar32 c = 0;
        // Moves `i` past one character and gives a negative value for ill-formed bytes, which are
        // shown as U+FFFD. The text's own bytes stay as they are, since this works on a copy.
        U8_NEXT(bytes.data(), i, n, c);
        if (c < 0)
            c = 0xfffd;
        const auto code = static_cast<char32_t>(c);
        if (display) {
            // A tab's width depends on the column it starts in, so `cells` has to be the true
            // count at `from` and is carried along through each character.
            const std::size_t width = cellsOf(code, cells);
            cells += width;
            if (code == '\t') {
                // Each space carries the tab's own offset, so looking up the tab finds its first
                // space and no byte position falls between the spaces.
                for (std::size_t k = 0; k < width; ++k) {
                    out.text.append(QLatin1Char(' '));
                    out.byteOf.push_back(at);
                }
                continue;
            }
            if (const char16_t symbol = symbolFor(code)) {
                // Noted before the symbol is appended, while the text's size is still the index
                // the symbol will get.
                if (symbols)
                    symbols->push_back({out.text.size(), 1});
                out.text.append(QChar(symbol));
                out.byteOf.push_back(at);
                continue;
            }
        }
        // Both halves get the offset of the one character, so a byte range cannot start at the low
        // surrogate.
        if (QChar::requiresSurrogates(static_cast<char32_t>(c))) {
            out.text.append(QChar(QChar::highSurrogate(static_cast<char32_t>(c))));
            out.text.append(QChar(QChar::lowSurrogate(static_cast<char32_t>(c))));
            out.byteOf.push_back(at);
            out.byteOf.push_back(at);
        } else {
            out.text.append(QChar(static_cast<char16_t>(c)));
            out.byteOf.push_back(at);
        }
    }
    // The closing entry lets unitOf(to) give the text's length, so a range up to the end needs no
    // special case.
    out.byteOf.push_back(to);
    return out;
}

// Extended grapheme clusters from `from` (a boundary) along [from, end): how far `steps` of them
// lead and how many there were, stopping at the first boundary at or past `limit`. Reads windows
// of clusterWindow bytes; a boundary at a window's end is final only at `end`.
std::pair<std::size_t, std::size_t> clusterSteps(const TextSnapshot &text, std::size_t from,
    std::size_t end, std::size_t steps, std::size_t limit = std::numeric_limits<std::size_t>::max())
{
    // Returns the offset reached and the clusters taken. Fewer than `steps` are taken when the end
    // or `limit` comes first, which offsetOf() uses to tell a column past the line's content.
    std::size_t taken = 0;
    while (taken < steps && from < end && from < limit) {
        // A window reaches a little past `limit` at most, so that counting in short steps
        // reads no more than it counts.
        const std::size_t reach = limit - from < clusterWindow ? limit - from + 64 : clusterWindow;
        // Moved forward to a whole character, so a window does not end in the middle of one. With
        // `limit` 4096 bytes ahead the window has about 4160 bytes instead of 65536.
        const std::size_t to = alignForward(text, std::min(end, from + reach));
        const std::string window = text.text(from, to - from);
        // The limit seen from the window's start, since advance() counts offsets within the
        // window; the largest value stays as it is to mean no limit.
        const std::size_t within
            = limit == std::numeric_limits<std::size_t>::max() ? limit : limit - from;
        // The last argument says whether the window's end is the real end. If it is not, a cluster
        // touching it may go on in the next window and is left for that one.
        const graphemes::Advance step
            = graphemes::advance(window, steps - taken, within, to >= end);
        std::size_t reached = from + step.reached;
        taken += step.taken;
        if (reached == from) {
            if (to >= end || taken >= steps)
                break;
            // One cluster longer than a window: take the window as a step, no further.
            reached = to;
            ++taken;
        }
        // The next window starts at the last sure boundary rather than at the end of this window,
        // so a cluster cut by the window is read again whole.
        from = reached;
    }
    return {from, taken};
}

// Clusters counted from `from` (`clusters` before it) towards `to` in steps of caretSpacing
// bytes, each step's end before `to` recorded in `counted`, until `budget` bytes are passed.
// Returns where it stopped and the clusters before that.
std::pair<std::size_t, std::size_t> countClusters(const TextSnapshot &text, std::size_t from,
    std::size_t clusters, std::size_t to, std::size_t budget,
    std::vector<std::pair<std::size_t, std::size_t>> &counted)
{
    // Needs `from` at or before `to`. Comparing the difference avoids adding `budget` to `from`
    // when the sum could overflow.
    const std::size_t budgetEnd = to - from > budget ? from + budget : to;
    while (from < budgetEnd) {
        const auto [reached, taken] = clusterSteps(
            text, from, to, std::numeric_limits<std::size_t>::max(), from + caretSpacing);
        if (reached == from)
            break;
        clusters += taken;
        from = reached;
        // The count at `to` itself is not recorded: clusterSteps() took `to` for the end, so it
        // may lie inside a cluster, and a later count resumed from it would go wrong.
        if (from < to)
            counted.push_back({from, clusters});
    }
    return {from, clusters};
}

// A weighted average of the red, green and blue channels; 1 gives `a` and 0 gives `b`. Alpha is
// not mixed: the result is opaque.
QColor mix(const QColor &a, const QColor &b, qreal weightOfA)
{
    const auto channel = [&](float x, float y) { return x * weightOfA + y * (1 - weightOfA); };
    return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()),
        channel(a.blueF(), b.blueF()));
}

// Zero counts as one digit and 1000 as four. The gutter's width follows from this number.
std::size_t decimalDigits(std::size_t n)
{
    std::size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// The style hint brings another fixed-width font where this family is not installed. The 11 points
// are the size at 100 % zoom, which setZoom() scales.
QFont makeGutterFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(11);
    return font;
}

// Positions are computed in 64 bits, since a line or cell far outside the viewport can lie beyond
// an int's range. Cutting them at 2^30 either way keeps their side of the viewport, where a plain
// cast could wrap round to the other.
int clampToInt(qint64 value)
{
    constexpr qint64 limit = 1 << 30;
    return static_cast<int>(std::clamp(value, -limit, limit));
}

} // namespace

struct JSONTextView::Layout
{
    // Holds a single unwrapped line, with the text of `decoded`.
    std::unique_ptr<QTextLayout> layout;
    // For a long line this covers a stretch: byteOf.front() and byteOf.back() are the bytes where
    // the stretch starts and ends, and layoutOf() checks them before it uses the layout again.
    Decoded decoded;
    // The units drawn as a control picture, for drawing them by hand where the font has none.
    std::vector<std::pair<qsizetype, qsizetype>> symbols;
    bool uncoloured = false; // far along a long line, until a worker has coloured up to it
};

// The clusters a worker counted along the caret's line from `from`: (offset, clusters before).
struct JSONTextView::CaretCount
{
    // The snapshot counted, compared with the current text before the counts are taken over.
    TextSnapshot text;
    // Where the count started. The result is appended to counted_ only if the caret's count would
    // still resume at this place.
    std::size_t from = 0;
    std::vector<std::pair<std::size_t, std::size_t>> counted;
};

// What a worker counted and coloured of a line, for the text it read.
struct JSONTextView::CaughtUp
{
    // The snapshot read by the worker; caughtUp() drops the result when the text is another by
    // then.
    TextSnapshot text;
    std::size_t start = 0;
    std::optional<LineCells::Checkpoint> assumed; // the assumption it counted for
    // Copies of the line's caches, which the worker advances while the GUI thread goes on using
    // its own.
    LineCells cells;
    LineColouring colouring;
};

// What is known of each line shown or measured lately, for the line start it was made at: an
// edit before a line moves its start, and the entry is made anew when next asked for.
struct JSONTextView::LineCaches
{
    struct Line
    {
        // The line start the entry was made for, checked on each access in at().
        std::size_t start = 0;
        LineCells cells;
        LineColouring colouring;
        std::shared_ptr<Layout> layout;
    };
    std::unordered_map<std::size_t, Line> lines;

    // Finds or makes the entry of a line. The reference holds while other lines are added, as
    // unordered_map does not move its elements, but not past clear(), so the caches are not
    // trimmed while one is held.
    Line &at(std::size_t line, std::size_t start)
    {
        Line &entry = lines[line];
        if (entry.start != start) {
            entry = Line {};
            entry.start = start;
        }
        return entry;
    }
    void clear() { lines.clear(); }
};

// The strip of line numbers. It has no state of its own beyond its font: painting goes back to the
// view, its parent, which knows the lines, the caret and the error.
class JSONTextView::Gutter : public QWidget
{
public:
    explicit Gutter(JSONTextView *view) : QWidget(view), view_(view) { setFont(makeGutterFont()); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        view_->paintGutter(painter, event->rect());
    }

private:
    JSONTextView *view_;
};

// One user edit on the window's history: the snapshots before and after it, so undo and redo
// are exact and O(1). Typing right after typing joins the step.
class JSONTextView::EditCommand final : public QUndoCommand
{
public:
    // `continues`: typed right after the previous typing, with no caret move between.
    EditCommand(JSONTextView *view, Edit edit, const QString &text, bool typing, bool continues)
        : view_(view), edit_(std::move(edit)), typing_(typing), continues_(continues)
    {
        setText(text);
    }

    // An id of -1 tells QUndoStack not to try merging, so pastes, deletions and replacements stay
    // separate steps.
    int id() const override { return typing_ ? mergeId : -1; }

    bool mergeWith(const QUndoCommand *other) override
    {
        // QUndoStack calls this for commands with equal ids only, so the cast relies on no other
        // kind of command on the stack using mergeId.
        const auto *next = static_cast<const EditCommand *>(other);
        // The text after this step has to be the very text the next one started from; otherwise
        // joining them would skip a change made in between.
        if (!next->continues_ || next->view_ != view_ || !next->edit_.before.sameAs(edit_.after))
            return false;
        const StoreTextBuffer::Change &a = edit_.change;
        const StoreTextBuffer::Change &b = next->edit_.change;
        // Pure insertions right at the end of this one can join: after 3 bytes inserted at 10, the
        // next must be at 13. That keeps the joined step a single range that `change` can
        // describe.
        if (b.removed != 0 || b.offset != a.offset + a.inserted)
            return false;
        // The snapshot and selection from before the first letter are kept and those after the
        // last one taken over, so one undo removes the whole run of typing.
        edit_.change.inserted += b.inserted;
        edit_.after = next->edit_.after;
        edit_.selectionAfter = next->edit_.selectionAfter;
        return true;
    }

    void redo() override
    {
        // QUndoStack::push() calls redo() at once. Without this flag the edit that userEdit() or
        // installText() has just made would be applied a second time.
        if (!std::exchange(pushed_, true) || !view_)
            return; // the push: the view made the change already
        const StoreTextBuffer::Change &c = edit_.change;
        // The fourth value marks this as not a program change, so an undo or redo counts as a user
        // edit in bufferChanged() and the document is told of it.
        view_->applyStep(edit_.after, {c.offset, c.removed, c.inserted, false, c.wholeText},
            edit_.selectionAfter);
    }

    void undo() override
    {
        if (!view_)
            return;
        const StoreTextBuffer::Change &c = edit_.change;
        // Backwards, what was inserted is removed and the other way round: 3 bytes inserted at 10
        // are undone as 3 removed at 10.
        view_->applyStep(edit_.before, {c.offset, c.inserted, c.removed, false, c.wholeText},
            edit_.selectionBefore);
    }

private:
    // The undo stack belongs to someone else and may keep the command after the view is gone; the
    // step then does nothing.
    QPointer<JSONTextView> view_;
    Edit edit_;
    bool typing_;
    // Says that this step belongs to the one before it, so mergeWith() looks at the flag of the
    // newer command.
    bool continues_;
    bool pushed_ = false;
};

// The undo stack may be null, in which case edits are made without history. open() comes late on
// purpose: a small text is shown at once inside it, and that needs the font, the metrics, the
// gutter and the timers set up before.
JSONTextView::JSONTextView(JSONDocument &document, QUndoStack *undoStack,
    std::function<void()> onUserEdit, QWidget *parent)
    : QAbstractScrollArea(parent)
    , document_(document)
    , undoStack_(undoStack)
    , onUserEdit_(std::move(onUserEdit))
    , caches_(std::make_unique<LineCaches>())
{
    // Before anything asks for this view's accessible interface (Qt caches the first answer).
    TextViewAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    viewport()->setCursor(Qt::IBeamCursor);
    setBackgroundRole(QPalette::Base);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Fixed, so a load does not change the viewport's width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cacheScrollBarPainting(verticalScrollBar());
    cacheScrollBarPainting(horizontalScrollBar());
    font_ = corvid::textFont();
    gutterFont_ = makeGutterFont();
    // Owned by the view as its child. It has to exist before updateMetrics(), because
    // placeViewport() does nothing without it.
    gutter_ = new Gutter(this);
    updateMetrics();

    // Takes away the band that goTo() puts on its target line once the interval has passed.
    indicatorTimer_.setSingleShot(true);
    indicatorTimer_.setInterval(indicatorMilliseconds);
    connect(&indicatorTimer_, &QTimer::timeout, this, [this] {
        indicatorLine_.reset();
        viewport()->update();
    });
    // With no delay and a single shot, many caret moves within one turn of the event loop lead to
    // one count.
    caretTimer_.setSingleShot(true);
    caretTimer_.setInterval(0);
    connect(&caretTimer_, &QTimer::timeout, this, &JSONTextView::countCaret);
    // Qt gives the time of a whole cycle, shown and hidden, so the caret changes at half of it.
    const int flash = QApplication::cursorFlashTime();
    blinkTimer_.setInterval(flash > 0 ? flash / 2 : 500);
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        caretVisible_ = !caretVisible_;
        // Only the caret's own rectangle is repainted at each blink, widened by two pixels on
        // either side.
        viewport()->update(characterRect(caretAt_).adjusted(-2, 0, 2, 0));
    });
    // Twenty steps a second while a drag is held outside the viewport.
    autoScrollTimer_.setInterval(50);
    connect(&autoScrollTimer_, &QTimer::timeout, this, &JSONTextView::autoScroll);

    // Where the content has no shared text, or a text buffer already holds the text in text mode,
    // the bytes of the current image are loaded instead.
    std::shared_ptr<const std::string> original = document_.content().sharedText();
    if (!original || (document_.textBuffer() && document_.mode() == EditorMode::text))
        original = document_.currentImage()->bytes(); // shared unless typed into
    open(std::move(original));
    new TextFindBar(this); // hidden; it places itself above the text when shown

    // Asked for now and again from the event loop, since during construction the view may not be
    // inside a shown window yet.
    setFocus();
    QMetaObject::invokeMethod(
        this, [this] { setFocus(); }, Qt::QueuedConnection);
}

JSONTextView::~JSONTextView()
{
    // Before the members go: the bar's teardown may still ask this view.
    delete findBar_.data();
    // A view closed while loading takes its entry off the list of running tasks, which would
    // otherwise keep showing it.
    if (tasks_ && loadTask_)
        tasks_->finish(loadTask_);
    longestStop_.request_stop();
    // The document keeps a plain pointer to the buffer, which dies with this view. Another view
    // may have set its own buffer meanwhile, and that one is left alone.
    if (document_.textBuffer() == buffer_.get())
        document_.setTextBuffer(nullptr);
    // The callback captures this view, so it is cut before the members it would use are destroyed.
    if (buffer_)
        buffer_->setOnChange({});
}

// Loads a text in one of two ways. Up to largeText bytes everything is done before returning;
// beyond that the view stays in its loading state, read-only, and a worker splits the text up.
// Requests that come meanwhile are kept in deferredError_ and deferredGoTo_ for finishLoading().
void JSONTextView::open(std::shared_ptr<const std::string> original)
{
    const auto onChange = [this](const StoreTextBuffer::Change &change) { bufferChanged(change); };
    // A text loaded again (the content changed while it loaded) starts afresh.
    caches_->clear();
    counted_.clear();
    loadFailure_.clear();
    anchor_ = caretAt_ = 0;
    if (original->size() <= largeText) {
        buffer_ = std::make_unique<StoreTextBuffer>(std::move(original));
        buffer_->setOnChange(onChange);
        document_.setTextBuffer(buffer_.get());
        lineCount_ = text().lineCount();
        // The empty stop token never asks to stop, so the measure runs to its end here.
        longestCells_ = longestLineCells(text(), {});
        updateMetrics();
        updateScrollBars();
        reportEditState();
        announceLoad();
        return;
    }
    // A buffer still waiting for its text is used again by the new load. Any other is first taken
    // off the document, because the assignment below destroys it.
    if (!buffer_ || !buffer_->isLoading()) {
        if (document_.textBuffer() == buffer_.get())
            document_.setTextBuffer(nullptr);
        buffer_ = std::make_unique<StoreTextBuffer>();
        buffer_->setOnChange(onChange);
    }
    // Two numbers guard the result. The content's tells whether the document changed while the
    // worker read; loadGeneration_ tells whether open() was called again: with load 2 started, the
    // answer of load 1 finds 1 != 2 and is dropped.
    const quint64 generation = document_.contentGeneration();
    const quint64 load = ++loadGeneration_;
    // The worker gets the shared bytes and nothing of the view, so the view may change or close
    // while it runs.
    runInBackground(
        this, [original] { return std::make_shared<OpenedStore>(openStore(original)); },
        [this, original, generation, load](std::shared_ptr<OpenedStore> opened) {
            if (load != loadGeneration_)
                return;
            if (document_.contentGeneration() != generation) {
                // Changed meanwhile (a reformat, say): load what it is now.
                deferredError_.reset();
                std::shared_ptr<const std::string> now = document_.content().sharedText();
                open(now ? now : document_.currentImage()->bytes());
                // When the new text was small enough, open() has already put it in place and no
                // worker will call finishLoading(), so it is done here. When it was large, the
                // next worker's answer does it.
                if (!isLoading())
                    finishLoading();
                return;
            }
            buffer_->install(std::move(*opened), original);
            document_.setTextBuffer(buffer_.get());
            // Unknown as yet: until measureLongestLine() answers, the horizontal range grows as
            // ensureVisible() meets wider places.
            longestCells_ = 0;
            finishLoading();
            // The text is shown first; the scroll bar learns its longest line after.
            measureLongestLine();
        },
        [this, load](std::exception_ptr failure) {
            if (load != loadGeneration_)
                return;
            // A message here ends the announced task and is what paintEvent() shows. The buffer
            // never got its text, so the view goes on counting as loading and read-only.
            loadFailure_ = failureMessage(failure);
            announceLoad();
            viewport()->update();
            if (onFailure_)
                onFailure_(loadFailure_);
        });
    reportEditState();
    announceLoad();
    viewport()->update();
}

// The steps a worker's load leaves to the end. The line count comes before the metrics, as the
// gutter's width depends on it, and the deferred error and jump come last, since they need the
// text and its geometry.
void JSONTextView::finishLoading()
{
    announceLoad();
    QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImReadOnly);
    lineCount_ = text().lineCount();
    updateMetrics();
    updateScrollBars();
    setFocus();
    caretTimer_.start();
    if (deferredError_)
        showParseError(*std::exchange(deferredError_, std::nullopt));
    if (deferredGoTo_) {
        const TextLocation location = *std::exchange(deferredGoTo_, std::nullopt);
        // goTo() noted the location when it put it off and ignores a repeated one, so the note is
        // cleared or this jump would do nothing.
        lastGoTo_.reset();
        goTo(location);
    }
    viewport()->update();
    reportEditState();
    emit loaded();
}

// --- metrics and geometry -------------------------------------------------------------------

void JSONTextView::updateMetrics()
{
    // Takes the font's measures in whole pixels for lines and as a fraction for cells. Both are at
    // least 1, because the geometry divides by them.
    const QFontMetricsF metrics(font_);
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.height())));
    ascent_ = static_cast<int>(std::ceil(metrics.ascent()));
    // The grid's cell is the width of an M; layoutOf() spaces other glyphs to fit it.
    cellWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    // Two of the control pictures stand for the rest: if the font lacks either, paintLine() draws
    // them by hand.
    picturesInFont_ = metrics.inFontUcs4(0x240d) && metrics.inFontUcs4(0x2400);
    advances_.clear();
    placeViewport();
}

int JSONTextView::gutterWidth() const
{
    const std::size_t digits = std::max<std::size_t>(2, decimalDigits(lineCount_));
    const qreal eight = QFontMetricsF(gutterFont_).horizontalAdvance(QLatin1Char('8'));
    return static_cast<int>(std::ceil(static_cast<qreal>(digits) * eight + gutterWidthMargin));
}

void JSONTextView::placeViewport()
{
    // Reached from changes that can come before the constructor has made the gutter.
    if (!gutter_)
        return;
    const int width = gutterWidth();
    // isVisibleTo() answers for the bar within this view, even while the view itself is not on
    // screen yet, so its room is reserved from the start.
    const int bar = findBar_ && findBar_->isVisibleTo(this) ? findBar_->sizeHint().height() : 0;
    setViewportMargins(width, bar, 0, 0);
    const QRect area = contentsRect();
    // Read after the margins are set, since they move the viewport, and the gutter and the bar are
    // placed along its edges.
    const QRect port = viewport()->geometry();
    gutter_->setGeometry(area.left(), port.top(), width, port.height());
    if (bar)
        findBar_->setGeometry(area.left(), area.top(), port.right() + 1 - area.left(), bar);
}

std::size_t JSONTextView::visibleLineCount() const
{
    // Counts whole rows, at least one: with 400 pixels of room and lines of 18 there are 22. A row
    // cut off at the bottom is not counted, so painting goes further than this.
    const int room = viewport()->height() - 2 * verticalInset;
    return static_cast<std::size_t>(std::max(1, room / lineHeight_));
}

std::size_t JSONTextView::firstVisibleLine() const
{
    // The vertical bar's value is a line number and the horizontal one's a cell number, so a
    // scrolled text starts on a whole line and a whole cell.
    return static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
}

std::size_t JSONTextView::firstVisibleCell() const
{
    return static_cast<std::size_t>(std::max(0, horizontalScrollBar()->value()));
}

void JSONTextView::updateScrollBars()
{
    // While loading there is nothing to scroll, whatever lineCount_ still says of an earlier text.
    const std::size_t lines = isLoading() ? 1 : lineCount_;
    const std::size_t page = visibleLineCount();
    const std::size_t maxLine = lines > page ? lines - page : 0;
    constexpr std::size_t intMax = std::numeric_limits<int>::max();
    verticalScrollBar()->setRange(0, static_cast<int>(std::min(maxLine, intMax)));
    verticalScrollBar()->setPageStep(static_cast<int>(std::min(page, intMax)));
    verticalScrollBar()->setSingleStep(1);
    const int room = viewport()->width() - 2 * horizontalInset;
    const auto columns = static_cast<std::size_t>(std::max(1.0, std::floor(room / cellWidth_)));
    // One cell more than the longest line leaves room for the caret after its last character.
    const std::size_t wanted = longestCells_ + 1;
    const std::size_t maxCell = wanted > columns ? wanted - columns : 0;
    horizontalScrollBar()->setRange(0, static_cast<int>(std::min(maxCell, intMax)));
    horizontalScrollBar()->setPageStep(static_cast<int>(std::min(columns, intMax)));
    horizontalScrollBar()->setSingleStep(4);
    placeViewport();
}

qint64 JSONTextView::topOf(std::size_t line) const
{
    return verticalInset
        + (static_cast<qint64>(line) - static_cast<qint64>(firstVisibleLine())) * lineHeight_;
}

qint64 JSONTextView::xOfCells(std::size_t cells) const
{
    // The scrolled cells are subtracted before multiplying by the width, so positions far along a
    // line keep their precision. The right edge of one cell and the left edge of the next come
    // from the same sum and meet exactly.
    const qreal cell = static_cast<qreal>(cells) - static_cast<qreal>(firstVisibleCell());
    return horizontalInset + static_cast<qint64>(std::llround(cell * cellWidth_));
}

std::size_t JSONTextView::cellsBefore(std::size_t offset) const
{
    const TextSnapshot &now = text();
    offset = std::min(offset, now.size());
    const std::size_t line = now.lineOf(offset);
    const std::size_t start = now.lineStart(line);
    // An offset on the line's end counts the whole line, and the line's cache keeps what it has
    // learnt of the cells for later requests.
    return caches_->at(line, start)
        .cells.cellsBefore(now, start, std::min(offset, now.lineEnd(line)));
}

std::size_t JSONTextView::cellsOfLine(std::size_t line) const
{
    const TextSnapshot &now = text();
    const std::size_t start = now.lineStart(line);
    // Counts to the line's end, so bufferChanged() asks it only for lines shorter than shortLine.
    return caches_->at(line, start).cells.cellsBefore(now, start, now.lineEnd(line));
}

QRect JSONTextView::characterRect(std::size_t offset) const
{
    const TextSnapshot &now = text();
    offset = alignBack(now, offset); // a code point's start, for any offset asked about
    const std::size_t line = now.lineOf(offset);
    const std::size_t cells = cellsBefore(offset);
    // The width at a line's end, where there is no character to measure.
    std::size_t width = 1;
    if (offset < now.lineEnd(line)) {
        const Decoded one = decode(now, offset, alignForward(now, offset + 1));
        const char32_t c = one.text.isEmpty() ? U' ' : one.text.toUcs4().value(0, U' ');
        // A tab gets the cells it really fills from this column. A character of no width, such as
        // a combining mark, still gets one cell, so the rectangle is not empty.
        width = std::max<std::size_t>(1, cellsOf(c, cells));
    }
    const qint64 left = xOfCells(cells);
    const qint64 right = xOfCells(cells + width);
    return QRect(clampToInt(left), clampToInt(topOf(line)), clampToInt(right - left), lineHeight_);
}

std::size_t JSONTextView::offsetAt(QPoint point) const
{
    const TextSnapshot &now = text();
    // Whole-number division would round a small negative distance to row 0, so a point above the
    // first line is sent to the row before it explicitly. A drag just above the text thus reaches
    // the previous line.
    const qint64 row = point.y() < verticalInset ? -1 : (point.y() - verticalInset) / lineHeight_;
    const qint64 line = std::clamp<qint64>(
        static_cast<qint64>(firstVisibleLine()) + row, 0, static_cast<qint64>(now.lineCount()) - 1);
    const auto index = static_cast<std::size_t>(line);
    const std::size_t start = now.lineStart(index);
    const std::size_t end = now.lineEnd(index);
    const qreal cells
        = static_cast<qreal>(firstVisibleCell()) + (point.x() - horizontalInset) / cellWidth_;
    if (cells <= 0)
        return start;
    // Rounds to the nearest edge between cells, so a click on the right half of a character puts
    // the caret after it: 3.4 gives cell 3 and 3.6 gives 4.
    const auto cell = static_cast<std::size_t>(std::floor(cells + 0.5));
    return caches_->at(index, start).cells.offsetAtCell(now, start, end, cell);
}

std::pair<std::size_t, std::size_t> JSONTextView::visibleRange() const
{
    const TextSnapshot &now = text();
    const std::size_t first = std::min(firstVisibleLine(), now.lineCount() - 1);
    // One line more than the whole rows, for the one cut off at the bottom.
    const std::size_t last = std::min(first + visibleLineCount(), now.lineCount() - 1);
    return {now.lineStart(first), now.lineEnd(last)};
}

// Scrolls as little as needed to show an offset, first by lines and then by cells. On a far place
// of a long line it settles for an estimated cell and starts the worker that counts it.
void JSONTextView::ensureVisible(std::size_t offset)
{
    const TextSnapshot &now = text();
    offset = alignBack(now, offset);
    const std::size_t line = now.lineOf(offset);
    const std::size_t first = firstVisibleLine();
    const std::size_t page = visibleLineCount();
    QScrollBar *vertical = verticalScrollBar();
    if (line < first)
        vertical->setValue(static_cast<int>(line));
    else if (line >= first + page)
        vertical->setValue(static_cast<int>(line - page + 1));

    const std::size_t start = now.lineStart(line);
    LineCells &lineCells = caches_->at(line, start).cells;
    if (lineCells.scanBefore(start, offset) > farScan) {
        // Shown at once from an estimate (exact for ASCII without tabs), counted on a worker;
        // from a selection's start near before it (a match), so that both ends count from there.
        const std::size_t place
            = anchor_ >= start && anchor_ < offset && offset - anchor_ <= selectionReach ? anchor_
                                                                                         : offset;
        const LineCells::Checkpoint known = lineCells.checkpointBefore(start, place);
        // Beyond the last known checkpoint one byte is taken as one cell: from offset 1000 at cell
        // 900, the place 501000 is assumed at cell 500900.
        lineCells.assume(start, place, known.cells + (place - known.offset), farScan);
        catchUp(line);
    } else if (lineCells.assumed() && offset < lineCells.assumed()->offset) {
        // Shown by exact cells: a worker's count for the assumed place must not shift it.
        lineCells.dropAssumption();
    }
    const std::size_t cells = cellsBefore(offset);
    // Grown before scrolling, because a scroll bar cuts a new value to its present range and would
    // stop short of the caret.
    if (cells + 2 > longestCells_) {
        longestCells_ = cells + 2;
        updateScrollBars();
    }
    QScrollBar *horizontal = horizontalScrollBar();
    const auto columns = static_cast<std::size_t>(horizontal->pageStep());
    const std::size_t left = firstVisibleCell();
    // Room kept beside the caret, up to 8 cells, so the next few moves do not scroll again. With
    // 80 columns, cell 200 sets the left edge to 200 + 2 + 8 - 80 = 130.
    const std::size_t margin = std::min<std::size_t>(columns / 4, 8);
    if (cells < left)
        horizontal->setValue(static_cast<int>(cells > margin ? cells - margin : 0));
    else if (cells + 1 >= left + columns)
        horizontal->setValue(static_cast<int>(
            std::min<std::size_t>(cells + 2 + margin - columns, std::numeric_limits<int>::max())));
}

// The scroll values are lines and cells, not pixels, so the pixels on screen are not shifted: the
// text and its gutter are painted again.
void JSONTextView::scrollContentsBy(int, int)
{
    viewport()->update();
    gutter_->update();
    emit scrolled();
}

void JSONTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// --- painting --------------------------------------------------------------------------------

void JSONTextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    painter.fillRect(dirty, palette().color(QPalette::Base));
    // Until the buffer has its text there is only a message to draw, either that it loads or why
    // it failed.
    if (isLoading()) {
        painter.setPen(gutterColour(false));
        painter.setFont(font_);
        painter.drawText(QPointF(horizontalInset, verticalInset + ascent_),
            loadFailure_.isEmpty() ? tr("Cargando…") : loadFailure_);
        return;
    }
    // Between paints, where no reference into the caches is held.
    if (caches_->lines.size() > cachedLines)
        caches_->clear();
    const TextSnapshot &now = text();
    const std::size_t first = firstVisibleLine();
    // One row past the whole ones, for the line cut off at the bottom. The loop also checks
    // `first`, since the scroll bar's value can lie past the end of a text that has just become
    // shorter.
    const std::size_t last = std::min(first + visibleLineCount() + 1, now.lineCount() - 1);
    for (std::size_t line = first; line <= last && first < now.lineCount(); ++line) {
        const int y = clampToInt(topOf(line));
        if (y > dirty.bottom() || y + lineHeight_ < dirty.top())
            continue;
        paintLine(painter, line, y, dirty);
    }
}

// Paints in layers, each over the one before: the band of a jump, the matches, the selection, the
// text, the parse error and last the caret with any composed text.
void JSONTextView::paintLine(QPainter &painter, std::size_t line, int y, const QRect &)
{
    const TextSnapshot &now = text();
    const std::size_t start = now.lineStart(line);
    const std::size_t end = now.lineEnd(line);
    const int width = viewport()->width();
    const QPalette &colours = palette();

    if (indicatorLine_ == line) {
        QColor colour = colours.color(QPalette::Highlight);
        colour.setAlpha(110);
        painter.fillRect(QRect(0, y, width, lineHeight_), colour);
    }

    const std::size_t left = firstVisibleCell();
    // Has to come before layoutOf(), which asks for the offset at the left edge; without an
    // assumed place near it that would count the line from its last checkpoint on the GUI thread.
    if (end - start >= shortLine)
        assumeScrolledTo(line, left);
    const auto layout = layoutOf(line);
    const Decoded &d = layout->decoded;
    if (layout->uncoloured)
        catchUp(line);
    LineCaches::Line &cache = caches_->at(line, start);
    LineCells &cells = cache.cells;
    // Of a long line only its stretch can be on screen; nothing outside it is counted.
    const bool whole = end - start < shortLine || d.byteOf.empty();
    // The bytes this line has laid out. Everything below is cut to them, so a selection that
    // starts a megabyte to the left is not measured from there.
    const std::size_t shownFrom = whole ? start : d.byteOf.front();
    const std::size_t shownTo = whole ? end : d.byteOf.back();

    // Backgrounds: the find bar's matches, the selection.
    const auto fillRange = [&](std::size_t from, std::size_t to, bool pastEnd, const QColor &c) {
        from = std::max(from, shownFrom);
        to = std::min(to, shownTo);
        // An empty range is drawn only when the selection goes on past the line's end: that is how
        // an empty line inside a selection shows a strip of half a cell.
        if (from > to || (from == to && !pastEnd))
            return;
        const qint64 x0 = xOfCells(cellsBefore(from));
        qint64 x1 = xOfCells(cellsBefore(to));
        if (pastEnd)
            x1 += static_cast<qint64>(std::ceil(cellWidth_ / 2));
        // Cut to a pixel outside either edge, so a very long match does not lead to a huge
        // rectangle.
        x1 = std::min<qint64>(x1, width + 1);
        if (x1 <= 0)
            return;
        painter.fillRect(QRect(clampToInt(std::max<qint64>(x0, -1)), y,
                             clampToInt(x1 - std::max<qint64>(x0, -1)), lineHeight_),
            c);
    };
    QColor match = colours.color(QPalette::Highlight);
    match.setAlpha(70);
    for (const Highlight &h : highlights_) {
        // Matches on other lines are passed over; the list holds those of the whole text that was
        // set.
        if (h.end < start || h.begin > end)
            continue;
        fillRange(h.begin, h.end, false, h.current ? colours.color(QPalette::Highlight) : match);
    }
    const std::size_t selStart = std::min(anchor_, caretAt_);
    const std::size_t selEnd = std::max(anchor_, caretAt_);
    if (selStart != selEnd && selStart <= end && selEnd >= start) {
        QColor selection = colours.color(QPalette::Highlight);
        // Fainter without the focus, so the view that takes the keys can be told apart.
        selection.setAlpha(hasFocus() ? 150 : 90);
        fillRange(selStart, selEnd, selEnd > end, selection);
    }

    if (!d.text.isEmpty() && layout->layout->lineCount() > 0) {
        // Aligned on the cell grid at the first visible character, so a glyph that is not
        // exactly its cells wide shifts what follows it on screen only.
        std::size_t anchorOffset = std::clamp(
            cells.offsetAtCell(now, start, end, left), d.byteOf.front(), d.byteOf.back());
        // On an assumed place in the stretch rather than on an estimate before it: what is
        // before the place is drawn by its glyphs' own widths, and stays when the count comes.
        if (const auto assumed = cells.assumed();
            assumed && assumed->offset > anchorOffset && assumed->offset <= d.byteOf.back())
            anchorOffset = assumed->offset;
        const qsizetype unit = d.unitOf(anchorOffset);
        const QTextLine textLine = layout->layout->lineAt(0);
        // Moves the whole layout so that the chosen character falls on its cell: if its cell is at
        // 300 and its glyph at 120 within the layout, the layout is drawn from 180.
        const qreal x = static_cast<qreal>(xOfCells(cellsBefore(anchorOffset)))
            - textLine.cursorToX(static_cast<int>(unit));
        // A fallback font can give the laid-out line a taller ascent; subtracting it keeps the
        // baseline where the font's own lines have theirs.
        const qreal top = y + ascent_ - textLine.ascent();
        painter.setPen(colours.color(QPalette::Text));
        layout->layout->draw(&painter, QPointF(x, top));
        if (!picturesInFont_) {
            for (const auto &[at, length] : layout->symbols) {
                // Finds the byte, and through it the cell, of each symbol that layoutOf() made
                // transparent because the font has no picture for it.
                const std::size_t offset = d.byteOf[static_cast<std::size_t>(at)];
                const qint64 cellX = xOfCells(cellsBefore(offset));
                if (cellX > width || cellX + 2 * cellWidth_ < 0)
                    continue;
                paintPicture(painter, QRectF(static_cast<qreal>(cellX), y, cellWidth_, lineHeight_),
                    d.text.at(at).unicode());
            }
        }
    }

    // The parse error's wave under its character.
    if (errorOffset_ && *errorOffset_ >= shownFrom && *errorOffset_ <= shownTo) {
        const qint64 x0 = xOfCells(cellsBefore(*errorOffset_));
        // At least 4 pixels wide, so the mark can be seen under a narrow character.
        const qint64 x1 = std::max(xOfCells(cellsBefore(std::min(errorEnd_, shownTo))), x0 + 4);
        const QColor red = errorColour(colours);
        QColor tint = red;
        tint.setAlpha(45);
        painter.fillRect(QRect(clampToInt(x0), y, clampToInt(x1 - x0), lineHeight_), tint);
        QPainterPath wave;
        const qreal base = y + lineHeight_ - 2.5;
        wave.moveTo(static_cast<qreal>(x0), base);
        // Goes 2 pixels to the right at a time, ending 2 above the base and on the base by turns.
        for (qint64 x = x0; x < x1; x += 2)
            wave.lineTo(static_cast<qreal>(x + 2), base + (((x - x0) / 2) % 2 == 0 ? -2 : 0));
        painter.save();
        painter.setPen(QPen(red, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(wave);
        painter.restore();
    }

    // The caret and what an input method is composing at it.
    if (now.lineOf(caretAt_) == line && caretAt_ >= shownFrom && caretAt_ <= shownTo) {
        const QRect caret = characterRect(caretAt_);
        // Composed text is not in the buffer yet, so it is painted over what follows the caret, on
        // a plain background and underlined, and nothing on the line moves.
        if (!preedit_.isEmpty()) {
            QFontMetricsF metrics(font_);
            const qreal w = metrics.horizontalAdvance(preedit_);
            painter.fillRect(
                QRectF(caret.left(), y, w, lineHeight_), colours.color(QPalette::Base));
            painter.setPen(colours.color(QPalette::Text));
            painter.setFont(font_);
            painter.drawText(QPointF(caret.left(), y + ascent_), preedit_);
            painter.drawLine(
                QPointF(caret.left(), y + ascent_ + 2), QPointF(caret.left() + w, y + ascent_ + 2));
        }
        if (hasFocus() && caretVisible_ && !isLoading())
            painter.fillRect(QRect(caret.left(), y, 2, lineHeight_), colours.color(QPalette::Text));
    }
}

std::shared_ptr<JSONTextView::Layout> JSONTextView::layoutOf(std::size_t line) const
{
    // Gives a line's layout from its cache, or makes it. A line under shortLine is laid out whole
    // and changes only with its text, font or colours; a longer one also when scrolling leaves its
    // stretch.
    const TextSnapshot &now = text();
    const std::size_t start = now.lineStart(line);
    const std::size_t end = now.lineEnd(line);
    const QPalette &colours = palette();
    const std::size_t left = firstVisibleCell();
    const auto columns = static_cast<std::size_t>(std::ceil(viewport()->width() / cellWidth_)) + 2;
    LineCaches::Line &cache = caches_->at(line, start);
    LineCells &cells = cache.cells;
    // The text: a short line whole, a long one from a little before the left edge to a little past
    // the right one, so that scrolling by a few cells draws the same layout again.
    std::shared_ptr<Layout> layout = cache.layout;
    std::size_t stretchStart = start;
    std::size_t stretchEnd = end;
    std::size_t stretchCells = 0;
    const bool isShort = end - start < shortLine;
    if (!isShort) {
        const std::size_t visible = cells.offsetAtCell(now, start, end, left);
        const std::size_t visibleEnd = cells.offsetAtCell(now, start, end, left + columns + 2);
        // The kept stretch still serves if it covers the visible cells on both sides, or on the
        // right reaches the line's end, beyond which there is nothing more to lay out.
        if (layout
            && !(layout->decoded.byteOf.front() <= visible
                && (layout->decoded.byteOf.back() >= visibleEnd
                    || layout->decoded.byteOf.back() == end)))
            layout.reset();
        if (!layout) {
            // Starts 64 cells before the left edge, so at cell 1000 from cell 936. `stretchCells`
            // receives the cells before that start, which decode() needs to place the tab stops.
            stretchStart = cells.offsetAtCell(
                now, start, end, left > stretchMargin ? left - stretchMargin : 0, &stretchCells);
            stretchEnd = alignForward(now,
                std::min(
                    end, cells.offsetAtCell(now, start, end, left + columns + stretchMargin) + 16));
        }
    }
    if (!layout) {
        layout = std::make_shared<Layout>();
        std::vector<std::pair<qsizetype, qsizetype>> &symbols = layout->symbols;
        layout->decoded = decode(now, stretchStart, stretchEnd, true, stretchCells, &symbols);
        const Decoded &d = layout->decoded;
        QList<QTextLayout::FormatRange> formats;
        // Turns a byte range into a start and length in UTF-16 units, which QTextLayout's formats
        // count in. A token that began before the stretch starts at unit 0.
        const auto unitRange = [&](std::size_t from, std::size_t to) {
            const qsizetype a = d.unitOf(from);
            return std::make_pair(a, d.unitOf(to) - a);
        };
        // Far past what is coloured, the stretch is drawn plain until a worker has coloured it.
        layout->uncoloured = !isShort && cache.colouring.scanBefore(start, stretchStart) > farScan;
        for (const TokenSpan &span : layout->uncoloured
                ? std::vector<TokenSpan> {}
                : cache.colouring.tokens(now, start, end, stretchStart, stretchEnd)) {
            const auto [at, length] = unitRange(span.begin, span.end);
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(at);
            range.length = static_cast<int>(length);
            range.format.setForeground(tokenColour(span.kind, colours));
            formats.append(range);
        }
        // Without the pictures in the font, its empty box is hidden and the picture drawn.
        const QColor dim = picturesInFont_ ? gutterColour(false) : QColor(Qt::transparent);
        for (const auto &[at, length] : symbols) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(at);
            range.length = static_cast<int>(length);
            range.format.setForeground(dim);
            formats.append(range);
        }
        // Glyphs wider or narrower than their cells (a fallback font's) spaced to fit them.
        for (qsizetype i = 0; i < d.text.size();) {
            // Puts a surrogate pair back together, since the width belongs to the character and
            // not to its halves.
            const char32_t c
                = QChar::isHighSurrogate(d.text.at(i).unicode()) && i + 1 < d.text.size()
                ? QChar::surrogateToUcs4(d.text.at(i), d.text.at(i + 1))
                : d.text.at(i).unicode();
            const qsizetype length = c > 0xffff ? 2 : 1;
            // ASCII is taken to fit its cell in a fixed-width font, which spares measuring most of
            // a JSON text.
            if (c >= 0x80) {
                const qreal wanted = static_cast<qreal>(cellsOf(c, 0)) * cellWidth_;
                // Positive widens and negative narrows. With cells of 9 pixels, a character of two
                // cells whose glyph is 16.5 wide gets 18 - 16.5 = 1.5 more.
                const qreal spacing = wanted - advanceOf(c);
                // Characters of no width are skipped, so a combining mark stays on its base
                // character.
                if (wanted > 0 && std::abs(spacing) > 0.01) {
                    QTextLayout::FormatRange range;
                    range.start = static_cast<int>(i);
                    range.length = static_cast<int>(length);
                    range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                    range.format.setFontLetterSpacing(spacing);
                    formats.append(range);
                }
            }
            i += length;
        }
        layout->layout = std::make_unique<QTextLayout>(d.text, font_);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout->layout->setTextOption(option);
        layout->layout->setFormats(formats);
        // Keeps the shaped glyphs after endLayout(), so painting the same line again does not
        // shape its text anew.
        layout->layout->setCacheEnabled(true);
        layout->layout->beginLayout();
        // The single line takes the whole text: wrapping is off and its width is set far beyond
        // any line's. paintLine() relies on this when it reads lineAt(0).
        QTextLine textLine = layout->layout->createLine();
        if (textLine.isValid())
            textLine.setLineWidth(std::numeric_limits<int>::max() / 4);
        layout->layout->endLayout();
        cache.layout = layout;
    }
    return layout;
}

// The line as drawn, with tabs as spaces and controls as symbols, so its positions are not those
// of the text. For a long line it is just the stretch laid out.
QString JSONTextView::displayedText(std::size_t line) const
{
    if (isLoading() || line >= text().lineCount())
        return {};
    return layoutOf(line)->decoded.text;
}

QList<QTextLayout::FormatRange> JSONTextView::displayedFormats(std::size_t line) const
{
    if (isLoading() || line >= text().lineCount())
        return {};
    return layoutOf(line)->layout->formats();
}

qreal JSONTextView::advanceOf(char32_t c) const
{
    // Measured once per character and kept, as layoutOf() asks for each character beyond ASCII.
    // updateMetrics() empties the store when the font changes.
    auto found = advances_.find(c);
    if (found == advances_.end()) {
        const QFontMetricsF metrics(font_);
        found = advances_.emplace(c, metrics.horizontalAdvance(QString::fromUcs4(&c, 1))).first;
    }
    return found->second;
}

// A control picture as its font would draw it: the control's short name in small letters
// stepping down across the cell.
void JSONTextView::paintPicture(QPainter &painter, const QRectF &cell, char16_t picture) const
{
    // In the order of the pictures from U+2400: U+240D is entry 13, "CR". The last entry, 0x21, is
    // delete.
    static const char *const names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
        "BS", "HT", "LF", "VT", "FF", "CR", "SO", "SI", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
        "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US", "SP", "DEL"};
    QString name;
    if (picture >= 0x2400 && picture <= 0x2421)
        name = QString::fromLatin1(names[picture - 0x2400]);
    else if (picture == 0x2424)
        name = QStringLiteral("LS");
    else if (picture == 0x00b6)
        name = QStringLiteral("PS");
    else
        name = QStringLiteral("C1");
    QFont small = font_;
    small.setPixelSize(std::max(5, static_cast<int>(lineHeight_ * 0.36)));
    small.setLetterSpacing(QFont::PercentageSpacing, 80);
    // The font and pen are put back at the end, as paintLine() goes on drawing with the same
    // painter.
    painter.save();
    painter.setFont(small);
    painter.setPen(gutterColour(false));
    // Spreads the letters down the cell, less 2 pixels above and below: in a cell 20 high the
    // three letters of "NUL" are 16 / 3, about 5.3 pixels, apart.
    const qreal step = (cell.height() - 4) / static_cast<qreal>(name.size());
    const qreal advance = cell.width() / static_cast<qreal>(name.size() + 1);
    const QFontMetricsF metrics(small);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QPointF at(cell.left() + static_cast<qreal>(i) * advance,
            cell.top() + 2 + static_cast<qreal>(i) * step + metrics.ascent());
        painter.drawText(at, QString(name.at(i)));
    }
    painter.restore();
}

QWidget *JSONTextView::gutter() const
{
    return gutter_;
}

QColor JSONTextView::gutterColour(bool current) const
{
    // The line of the caret has the full text colour; other numbers have 45 % of it over the
    // background.
    const QColor text = palette().color(QPalette::Text);
    return current ? text : mix(text, palette().color(QPalette::Base), 0.45);
}

std::vector<JSONTextView::GutterLabel> JSONTextView::gutterLabels() const
{
    std::vector<GutterLabel> labels;
    if (isLoading())
        return labels;
    const TextSnapshot &now = text();
    const std::size_t first = firstVisibleLine();
    // The highlighted number is that of the line where the selection starts, which need not be the
    // one the caret is on.
    const std::size_t caretLine = now.lineOf(std::min(anchor_, caretAt_));
    const std::size_t last = std::min(first + visibleLineCount() + 1, now.lineCount() - 1);
    for (std::size_t line = first; line <= last && first < now.lineCount(); ++line) {
        const qint64 top = topOf(line);
        if (top > viewport()->height())
            break;
        // Numbers count from 1 while lines count from 0, and the baseline is the one the line's
        // text has.
        labels.push_back({line + 1, clampToInt(top + ascent_), line == caretLine,
            errorLine_ && *errorLine_ == line});
    }
    return labels;
}

void JSONTextView::paintGutter(QPainter &painter, const QRect &dirty)
{
    const QColor background = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::Text);
    const int width = gutter_->width();
    painter.fillRect(dirty, background);
    // A line one pixel wide separates the gutter from the text.
    painter.fillRect(QRect(width - 1, dirty.top(), 1, dirty.height()), mix(text, background, 0.15));
    painter.setFont(gutterFont_);
    const QFontMetricsF metrics(gutterFont_);
    const QColor error = errorColour(palette());
    for (const GutterLabel &label : gutterLabels()) {
        const QString number = QString::number(label.number);
        // Numbers end at the same distance from the right edge, so their last digits line up.
        const qreal x = width - gutterRightMargin - metrics.horizontalAdvance(number);
        painter.setPen(label.error ? error : gutterColour(label.current));
        painter.drawText(QPointF(x, label.baseline), number);
        if (label.error)
            painter.fillRect(
                QRectF(0, label.baseline - metrics.ascent(), 3, metrics.height()), error);
    }
}

// --- changes ---------------------------------------------------------------------------------

void JSONTextView::bufferChanged(const StoreTextBuffer::Change &change)
{
    // Runs after the buffer has changed, so text() is already the new text and `change` describes
    // the step from the old one. The view's own edits, undo steps and other code's changes meet
    // here, which keeps caches, scroll bars and marks right in one place.
    const TextSnapshot &now = text();
    const std::size_t lines = now.lineCount();
    const std::size_t line = now.lineOf(change.offset);
    // A change that adds or joins lines, or spans several, shifts the numbers that the caches are
    // found by, so they go altogether.
    if (change.wholeText || lines != lineCount_
        || line != now.lineOf(change.offset + change.inserted)) {
        caches_->clear();
    } else {
        // Later lines moved: theirs are made anew when asked for (LineCaches::at).
        if (auto found = caches_->lines.find(line); found != caches_->lines.end()) {
            // The line's start has not moved, so at() would take the old entry for a good one. Its
            // counts and colours are told of the edit, and the layout, which shows the old text,
            // is dropped.
            found->second.cells.edited(change.offset, change.removed, change.inserted);
            found->second.colouring.edited(change.offset, change.removed, change.inserted);
            found->second.layout.reset();
        }
    }
    // Compared before lineCount_ takes the new count; the gutter needs another width only if the
    // number of digits differs.
    const bool digitsChanged = decimalDigits(lines) != decimalDigits(lineCount_);
    lineCount_ = lines;

    // When the view itself is editing, the caller sets the selection afterwards, so the caret is
    // not shifted here.
    if (!applying_) {
        // Someone else's change: keep the caret on its characters.
        const auto shift = [&](std::size_t offset) {
            if (change.wholeText)
                return alignBack(now, std::min(offset, now.size()));
            // For a change at 10 that replaces 4 bytes by 6, offset 20 becomes 22, offset 12,
            // inside what went, becomes 16, and offset 10 stays.
            if (offset >= change.offset + change.removed)
                return offset - change.removed + change.inserted;
            if (offset > change.offset)
                return change.offset + change.inserted;
            return offset;
        };
        anchor_ = shift(anchor_);
        caretAt_ = shift(caretAt_);
        typedUntil_.reset();
        reportEditState();
    }
    // The column counts from the change on are stale.
    if (change.wholeText)
        counted_.clear();
    // The checkpoints are sorted by offset, so those at or after the change sit at the back; the
    // ones before it still hold and spare a new count from the line's start.
    while (!counted_.empty() && counted_.back().first >= change.offset)
        counted_.pop_back();

    if (change.wholeText) {
        measureLongestLine();
    } else {
        const std::size_t length = now.lineEnd(line) - now.lineStart(line);
        // The width only grows here, so a shortened line leaves the scroll range as it was until
        // the text is measured anew. For a long line its bytes stand for its cells, which saves
        // scanning it at each key.
        longestCells_ = std::max(longestCells_, length < shortLine ? cellsOfLine(line) : length);
    }
    if (digitsChanged)
        placeViewport();
    updateScrollBars();
    // The error's place was found in the text before this change.
    clearParseError();
    caretTimer_.start();
    viewport()->update();
    gutter_->update();
    emit textChanged(change.offset, change.removed, change.inserted);
    // Program changes are announced through textChanged() like others, but do not mark the
    // document as edited by the user.
    if (change.program)
        return;
    document_.setTextBufferEdited(true);
    if (onUserEdit_)
        onUserEdit_();
}

void JSONTextView::measureLongestLine()
{
    // An earlier measure still running is for a text that may be gone, so it is told to stop
    // before another one starts.
    longestStop_.request_stop();
    if (text().size() <= largeText) {
        longestCells_ = longestLineCells(text(), {});
        return;
    }
    // A whole pass over a large text: on a worker, for the snapshot it was asked for.
    longestStop_ = std::stop_source();
    // The stop source is a new one for this run, because a stop once requested cannot be taken
    // back.
    runInBackground(
        this,
        [snapshot = text(), stop = longestStop_.get_token()] {
            return std::pair(snapshot, longestLineCells(snapshot, stop));
        },
        [this, stop = longestStop_.get_token()](std::pair<TextSnapshot, std::size_t> measured) {
            // The snapshot comes back with its measure, so a result for another text than the
            // present one can be told and dropped.
            if (stop.stop_requested() || !measured.first.sameAs(text()))
                return;
            // Kept if it is already larger: ensureVisible() may have widened the range to show the
            // caret at a line's end.
            longestCells_ = std::max(longestCells_, measured.second);
            updateScrollBars();
        },
        // The horizontal scroll bar keeps the width it knows.
        [](std::exception_ptr) {});
}

bool JSONTextView::isReadOnly() const
{
    // The one test for changes: userEdit() and installText() ask it before they touch the buffer.
    // Copying and moving the caret stay possible while busy.
    return busy_ || isLoading();
}

void JSONTextView::setZoom(int percent)
{
    if (percent == zoom_)
        return;
    zoom_ = percent;
    // Scaled from the plain font and not from the present one, so going to 150 % and back to 100 %
    // gives exactly the first size.
    font_ = corvid::textFont();
    font_.setPointSizeF(font_.pointSizeF() * percent / 100);
    gutterFont_ = makeGutterFont();
    gutterFont_.setPointSizeF(gutterFont_.pointSizeF() * percent / 100);
    gutter_->setFont(gutterFont_);
    // Laid-out lines and advances are in the old size.
    caches_->clear();
    updateMetrics();
    updateScrollBars();
    // The scroll bars count lines and cells, so after a change of size the caret's line may lie
    // outside the new page.
    ensureVisible(caretAt_);
    viewport()->update();
    gutter_->update();
}

void JSONTextView::setTasks(RunningTasks *tasks)
{
    if (TextFindBar *bar = findBar())
        bar->setTasks(tasks);
    tasks_ = tasks;
    announceLoad(); // the first load began with the view
}

void JSONTextView::announceLoad()
{
    // Compares the state of the load with the task already announced, so it can be called at any
    // time: it adds a task once and finishes it once. A failed load counts as over.
    const bool loading = isLoading() && loadFailure_.isEmpty();
    if (loading && !loadTask_ && tasks_) {
        loadTask_ = LongTask::make(tr("Cargando…"));
        loadTask_->setCancellable(false);
        tasks_->add(loadTask_);
    } else if (!loading && loadTask_) {
        // The list may have been taken away since the task was added.
        if (tasks_)
            tasks_->finish(loadTask_);
        loadTask_.reset();
    }
}

void JSONTextView::setBusy(bool busy)
{
    busy_ = busy;
    reportEditState();
    // Input methods read whether the text can be edited from inputMethodQuery(), and have to be
    // told that the answer changed.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImReadOnly);
}

// The way in for typing, pasting, deleting and replacing ranges. It snapshots the text, changes
// the buffer, snapshots again and pushes both as one undo step, leaving the caret after what was
// inserted. `typing` lets the step join the one before.
void JSONTextView::userEdit(std::size_t from, std::size_t to, std::string_view inserted,
    const QString &undoText, bool typing)
{
    if (isReadOnly())
        return;
    const TextSnapshot &now = text();
    // Widened to whole characters, so an edit cannot leave half of one behind. A `to` before
    // `from` makes an empty range at `from`.
    from = alignBack(now, std::min(from, now.size()));
    to = alignForward(now, std::clamp(to, from, now.size()));
    // Nothing to do, such as Backspace at the very start, leaves no empty step in the history.
    if (from == to && inserted.empty())
        return;
    Edit edit;
    // Taken before the buffer changes; undo puts back exactly this text and selection.
    edit.before = buffer_->snapshot();
    edit.change = {from, to - from, inserted.size(), false, false};
    edit.selectionBefore = {anchor_, caretAt_};
    // Worked out before typedUntil_ is set again below. It holds where the last typing ended, and
    // a caret move clears it, so only letters typed in one go join.
    const bool joins = typing && typedUntil_ == from && from == to;
    // Tells bufferChanged() that the caret is dealt with here.
    applying_ = true;
    buffer_->replace(from, to - from, inserted, false);
    applying_ = false;
    const std::size_t caret = from + inserted.size();
    edit.after = buffer_->snapshot();
    edit.selectionAfter = {caret, caret};
    setSelectionQuietly(caret, caret);
    // Set after the selection, as the place where the next letter must go to join this step.
    typedUntil_ = typing ? std::optional(caret) : std::nullopt;
    if (undoStack_) {
        // push() calls the command's redo(), which does nothing that first time, and then may
        // merge it into the step before.
        undoStack_->push(new EditCommand(this, std::move(edit), undoText, typing, joins));
    }
    ensureVisible(caret);
}

// Undo and redo come through here. The whole snapshot is put back, so no text is rebuilt from the
// edit, and `change` just tells bufferChanged() which range differs.
void JSONTextView::applyStep(const TextSnapshot &snapshot, const StoreTextBuffer::Change &change,
    std::pair<std::size_t, std::size_t> selection)
{
    applying_ = true;
    buffer_->restore(snapshot, change);
    applying_ = false;
    // Typing after an undo or redo starts a step of its own.
    typedUntil_.reset();
    setSelection(selection.first, selection.second);
}

void JSONTextView::replaceRange(
    std::size_t from, std::size_t to, std::string_view inserted, const QString &undoText)
{
    typedUntil_.reset();
    userEdit(from, to, inserted, undoText, false);
}

// Takes over a text that the caller has already built, as one undo step; `from`, `removed` and
// `inserted` must describe how it differs from the present text. Returns false, with nothing
// changed, while the view is read-only.
bool JSONTextView::installText(const TextSnapshot &after, std::size_t from, std::size_t removed,
    std::size_t inserted, const QString &undoText)
{
    if (isReadOnly())
        return false;
    typedUntil_.reset();
    Edit edit;
    edit.before = buffer_->snapshot();
    edit.after = after;
    // Across lines, the longest line is measured anew.
    const bool lines = edit.before.lineOf(from) != edit.before.lineOf(from + removed);
    edit.change = {from, removed, inserted, false, lines};
    edit.selectionBefore = {anchor_, caretAt_};
    const std::size_t caret = from + inserted;
    edit.selectionAfter = {caret, caret};
    applying_ = true;
    buffer_->restore(after, edit.change);
    applying_ = false;
    setSelectionQuietly(caret, caret);
    if (undoStack_)
        undoStack_->push(new EditCommand(this, std::move(edit), undoText, false, false));
    ensureVisible(caret);
    return true;
}

void JSONTextView::insertTyped(std::string_view typed)
{
    const std::size_t from = std::min(anchor_, caretAt_);
    const std::size_t to = std::max(anchor_, caretAt_);
    // Typing over a selection is not counted as typing, so it stays a step of its own and undo
    // brings the replaced text back separately from the letters typed later.
    userEdit(from, to, typed, tr("Escritura"), from == to);
}

void JSONTextView::insertLineEnd()
{
    const TextSnapshot &now = text();
    const std::size_t from = std::min(anchor_, caretAt_);
    const std::size_t start = now.lineStart(now.lineOf(from));
    // The indentation of the line left, as far as the caret.
    std::string inserted(buffer_->lineEnd());
    // Reads no further than the caret and at most 4096 bytes: with the caret after two of four
    // leading spaces, the new line gets two. A chunk that is all blanks is copied whole and the
    // next one looked at.
    for (std::string_view chunk : now.chunks(start, std::min<std::size_t>(from - start, 4096))) {
        const std::size_t blank = chunk.find_first_not_of(" \t");
        inserted.append(chunk.substr(0, blank));
        if (blank != std::string_view::npos)
            break;
    }
    typedUntil_.reset();
    // Given as not typing, so each Return is an undo step by itself and ends the one before.
    userEdit(from, std::max(anchor_, caretAt_), inserted, tr("Escritura"), false);
}

void JSONTextView::removeBackward(bool word)
{
    typedUntil_.reset();
    if (anchor_ != caretAt_) {
        userEdit(
            std::min(anchor_, caretAt_), std::max(anchor_, caretAt_), {}, tr("Escritura"), false);
        return;
    }
    // At a line's start both give the offset of the line feed before it, so the two lines are
    // joined. At the start of the text the range is empty and userEdit() ignores it.
    const std::size_t from = word ? previousWord(caretAt_) : previousCluster(caretAt_);
    userEdit(from, caretAt_, {}, tr("Escritura"), false);
}

void JSONTextView::removeForward(bool word)
{
    typedUntil_.reset();
    if (anchor_ != caretAt_) {
        userEdit(
            std::min(anchor_, caretAt_), std::max(anchor_, caretAt_), {}, tr("Escritura"), false);
        return;
    }
    // At a line's end the next place is after its line feed, so this joins the following line; at
    // the end of the text nothing is removed.
    const std::size_t to = word ? nextWord(caretAt_) : nextCluster(caretAt_);
    userEdit(caretAt_, to, {}, tr("Escritura"), false);
}

std::string JSONTextView::selectedText() const
{
    const std::size_t from = std::min(anchor_, caretAt_);
    return text().text(from, std::max(anchor_, caretAt_) - from);
}

void JSONTextView::copy() const
{
    if (anchor_ == caretAt_)
        return;
    const std::string bytes = selectedText();
    // The clipboard takes UTF-16, so ill-formed bytes in the selection arrive there as U+FFFD
    // while the text keeps its own.
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void JSONTextView::cut()
{
    // Checked before copying, so a cut that cannot be made leaves the clipboard as it was.
    if (anchor_ == caretAt_ || isReadOnly())
        return;
    copy();
    removeBackward(false);
}

void JSONTextView::paste()
{
    const QString pasted = QGuiApplication::clipboard()->text();
    if (pasted.isEmpty())
        return;
    typedUntil_.reset();
    const QByteArray bytes = pasted.toUtf8();
    // The line ends come in as the clipboard gives them; none is converted here to the text's own.
    userEdit(std::min(anchor_, caretAt_), std::max(anchor_, caretAt_),
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
        tr("Escritura"), false);
}

bool JSONTextView::canRun(ClipboardCommand command) const
{
    const bool selection = anchor_ != caretAt_;
    switch (command) {
    case ClipboardCommand::cut:
        return selection && !isReadOnly();
    case ClipboardCommand::copy:
        return selection;
    case ClipboardCommand::paste:
        // The kinds of data only: the text itself may be large and another program's.
        return !isReadOnly() && QGuiApplication::clipboard()->mimeData()
            && QGuiApplication::clipboard()->mimeData()->hasText();
    }
    return false;
}

void JSONTextView::run(ClipboardCommand command)
{
    // Asked again at the moment of running, since the selection or the busy state may have changed
    // since the command was offered.
    if (!canRun(command))
        return;
    switch (command) {
    case ClipboardCommand::cut:
        return cut();
    case ClipboardCommand::copy:
        return copy();
    case ClipboardCommand::paste:
        return paste();
    }
}

// Can be called after any change: the callback runs only when having a selection or being
// read-only differs from the last report. The new state is stored first, so a callback that leads
// back here finds nothing new.
void JSONTextView::reportEditState()
{
    const std::pair state {anchor_ != caretAt_, isReadOnly()};
    if (state == reportedEditState_)
        return;
    reportedEditState_ = state;
    if (onEditStateChange_)
        onEditStateChange_();
}

void JSONTextView::selectAll()
{
    typedUntil_.reset();
    // Without ensureVisible(), so selecting the whole text does not scroll to its end.
    setSelectionQuietly(0, text().size());
    emit caretMoved();
}

// --- caret -----------------------------------------------------------------------------------

void JSONTextView::setSelectionQuietly(std::size_t anchor, std::size_t caret)
{
    // Sets the selection with neither scrolling nor caretMoved(), for callers that do these
    // themselves or want the view to stay put. Both ends go back to a character's start.
    const TextSnapshot &now = text();
    anchor = alignBack(now, anchor);
    caret = alignBack(now, caret);
    if (anchor == anchor_ && caret == caretAt_)
        return;
    anchor_ = anchor;
    caretAt_ = caret;
    reportEditState();
    restartBlink();
    viewport()->update();
    gutter_->update();
    caretTimer_.start();
}

void JSONTextView::setSelection(std::size_t anchor, std::size_t caret)
{
    // A selection set from outside starts a new column for vertical moves and ends the run of
    // typing.
    desiredCell_.reset();
    typedUntil_.reset();
    setSelectionQuietly(anchor, caret);
    ensureVisible(caretAt_);
    emit caretMoved();
}

void JSONTextView::moveCaret(std::size_t offset, bool extend, bool keepDesiredCell)
{
    // Vertical moves keep the wished cell; any other move forgets it.
    if (!keepDesiredCell)
        desiredCell_.reset();
    typedUntil_.reset();
    // Without `extend` the anchor goes along with the caret and the selection is empty.
    setSelectionQuietly(extend ? anchor_ : offset, offset);
    ensureVisible(caretAt_);
    emit caretMoved();
}

void JSONTextView::restartBlink()
{
    // Shown at once and for a full interval after each move, as start() begins the timer's wait
    // again, so the caret does not vanish while it travels.
    caretVisible_ = true;
    if (hasFocus())
        blinkTimer_.start();
}

std::size_t JSONTextView::nextCluster(std::size_t offset) const
{
    const TextSnapshot &now = text();
    const std::size_t line = now.lineOf(offset);
    const std::size_t end = now.lineEnd(line);
    // From a line's end the next step goes over the line feed to the next line's start, and stays
    // at the text's end on the last line.
    if (offset >= end)
        return std::min(now.size(), end + 1);
    return clusterSteps(now, offset, end, 1).first;
}

std::size_t JSONTextView::stepBack(std::size_t offset, QTextBoundaryFinder::BoundaryType type,
    QTextBoundaryFinder::BoundaryReasons wanted) const
{
    // Looks back over at most stepWindow bytes, which bounds the cost on a long line.
    const TextSnapshot &now = text();
    const std::size_t line = now.lineOf(offset);
    const std::size_t start = now.lineStart(line);
    if (offset <= start)
        return start > 0 ? start - 1 : 0;
    const std::size_t from
        = alignBack(now, offset > start + stepWindow ? offset - stepWindow : start);
    const Decoded window = decode(now, from, offset);
    QTextBoundaryFinder finder(type, window.text);
    finder.toEnd();
    qsizetype previous = 0;
    while ((previous = finder.toPreviousBoundary()) >= 0) {
        // The window's start is taken even if the wished kind of boundary is not there, so a word
        // longer than the window is crossed in several steps.
        if (previous == 0 || !wanted || (finder.boundaryReasons() & wanted))
            return window.byteOf[static_cast<std::size_t>(previous)];
    }
    return from;
}

std::size_t JSONTextView::previousCluster(std::size_t offset) const
{
    const TextSnapshot &now = text();
    const std::size_t start = now.lineStart(now.lineOf(offset));
    if (offset <= start)
        return start > 0 ? start - 1 : 0;
    const std::size_t from
        = alignBack(now, offset > start + stepWindow ? offset - stepWindow : start);
    // Clusters come from the same graphemes functions that clusterSteps() uses, so moving back and
    // counting columns do not rest on two different splitters.
    return from + graphemes::lastBefore(now.text(from, offset - from));
}

std::size_t JSONTextView::previousWord(std::size_t offset) const
{
    // Going back stops at word starts, while nextWord() stops at word ends: in "ab  cd" the caret
    // goes 0, 2, 6 forwards and 6, 4, 0 backwards.
    return stepBack(offset, QTextBoundaryFinder::Word, QTextBoundaryFinder::StartOfItem);
}

std::size_t JSONTextView::nextWord(std::size_t offset) const
{
    const TextSnapshot &now = text();
    const std::size_t line = now.lineOf(offset);
    const std::size_t end = now.lineEnd(line);
    if (offset >= end)
        return std::min(now.size(), end + 1);
    const std::size_t to = alignForward(now, std::min(end, offset + stepWindow));
    const Decoded window = decode(now, offset, to);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, window.text);
    qsizetype next = 0;
    while ((next = finder.toNextBoundary()) > 0) {
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
            return window.byteOf[static_cast<std::size_t>(next)];
    }
    // No word ends within the window, as in trailing blanks, so the caret goes to the window's
    // end, which is at most the line's end.
    return to;
}

std::pair<std::size_t, std::size_t> JSONTextView::wordAt(std::size_t offset) const
{
    const TextSnapshot &now = text();
    const std::size_t line = now.lineOf(offset);
    const std::size_t start = now.lineStart(line);
    const std::size_t end = now.lineEnd(line);
    const std::size_t from
        = alignBack(now, offset > start + stepWindow ? offset - stepWindow : start);
    const std::size_t to = alignForward(now, std::min(end, offset + stepWindow));
    const Decoded window = decode(now, from, to);
    if (window.text.isEmpty())
        return {offset, offset};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, window.text);
    // At the line's end there is no unit to look at, so the last one is used and its word is
    // found.
    const qsizetype unit = std::min(window.unitOf(offset), window.text.size() - 1);
    finder.setPosition(unit);
    qsizetype before = finder.isAtBoundary() ? unit : finder.toPreviousBoundary();
    // Set again because looking for the previous boundary may have moved the finder.
    finder.setPosition(unit);
    qsizetype after = finder.toNextBoundary();
    if (before < 0)
        before = 0;
    if (after < 0)
        after = window.text.size();
    return {window.byteOf[static_cast<std::size_t>(before)],
        window.byteOf[static_cast<std::size_t>(after)]};
}

std::pair<std::size_t, std::size_t> JSONTextView::lineAt(std::size_t offset) const
{
    const TextSnapshot &now = text();
    const std::size_t line = now.lineOf(offset);
    // Includes the line feed, so deleting a line selected this way leaves no empty line behind.
    // The last line has none and ends with the text.
    return {now.lineStart(line), std::min(now.size(), now.lineEnd(line) + 1)};
}

std::size_t JSONTextView::verticalMove(std::size_t offset, long long lines)
{
    const TextSnapshot &now = text();
    const std::size_t line = now.lineOf(offset);
    // Remembered at the first of several vertical moves: from cell 40 through a line of 5 cells,
    // the caret comes back to cell 40 on the next long line.
    if (!desiredCell_)
        desiredCell_ = cellsBefore(offset);
    const long long target = std::clamp<long long>(
        static_cast<long long>(line) + lines, 0, static_cast<long long>(now.lineCount()) - 1);
    // Up on the first line goes to the start of the text, and Down on the last line to its end.
    if (lines < 0 && line == 0)
        return 0;
    if (lines > 0 && line + 1 == now.lineCount())
        return now.size();
    const auto index = static_cast<std::size_t>(target);
    const std::size_t start = now.lineStart(index);
    return caches_->at(index, start)
        .cells.offsetAtCell(now, start, now.lineEnd(index), *desiredCell_);
}

std::size_t JSONTextView::offsetOf(const TextLocation &location) const
{
    const TextSnapshot &now = text();
    if (location.offset) {
        // Never inside a character's bytes, whatever the offset was counted in.
        std::size_t offset = std::min(*location.offset, now.size());
        while (offset > 0 && (now.byteAt(offset) & 0xC0) == 0x80)
            --offset;
        return offset;
    }
    const auto line = static_cast<std::size_t>(
        std::clamp<qint64>(location.line, 1, static_cast<qint64>(now.lineCount())) - 1);
    const std::size_t start = now.lineStart(line);
    const std::size_t end = now.lineEnd(line);
    // Columns count from 1, so column 3 is two clusters from the line's start. A line number
    // outside the text was cut to the first or last line above.
    const std::size_t steps
        = location.column > 1 ? static_cast<std::size_t>(location.column - 1) : 0;
    const auto [offset, taken] = clusterSteps(now, start, end, steps);
    if (taken < steps && end < now.size())
        return end + 1; // past the content: after its line feed
    return offset;
}

void JSONTextView::assumeScrolledTo(std::size_t line, std::size_t cell)
{
    // Keeps scrolling far along a long line quick: a place near `cell` is assumed without counting
    // up to it, and a worker is asked for the true count.
    const TextSnapshot &now = text();
    const std::size_t start = now.lineStart(line);
    const std::size_t end = now.lineEnd(line);
    LineCells &cells = caches_->at(line, start).cells;
    const std::optional<LineCells::Checkpoint> assumed = cells.assumed();
    // Before an assumed place the cells are estimated without a scan already.
    if (assumed && cell < assumed->cells)
        return;
    const LineCells::Checkpoint known = assumed ? *assumed : cells.checkpointBefore(start, end);
    // Near enough to the last known place, the cells are simply counted.
    if (cell <= known.cells || cell - known.cells <= farScan)
        return;
    // Assumes one byte per cell from the known place on, but not past the line's end.
    std::size_t place = std::min(end, known.offset + (cell - known.cells));
    while (place > known.offset && (now.byteAt(place) & 0xC0) == 0x80)
        --place;
    // The cells are worked out from the place after it moved back to a character's start, so
    // offset and cells match: a place moved back by 2 bytes is assumed 2 cells earlier.
    cells.assume(start, place, known.cells + (place - known.offset), farScan);
    catchUp(line);
}

void JSONTextView::catchUp(std::size_t line)
{
    // One worker at a time. Only the latest line asked for meanwhile is kept, as that is the one
    // on screen.
    if (catchingUp_) {
        catchUpNext_ = line;
        return;
    }
    const TextSnapshot &now = text();
    if (isLoading() || line >= now.lineCount())
        return;
    const std::size_t start = now.lineStart(line);
    const std::size_t end = now.lineEnd(line);
    LineCaches::Line &cache = caches_->at(line, start);
    const std::optional<LineCells::Checkpoint> assumed = cache.cells.assumed();
    // Coloured up to a little before the assumed place or the stretch shown, whichever is first.
    std::size_t colourTo = assumed ? assumed->offset : end;
    if (cache.layout && !cache.layout->decoded.byteOf.empty())
        colourTo = std::min(colourTo, cache.layout->decoded.byteOf.front());
    // Colouring stops 64 KiB before the place, or at the line's start if that is nearer; the
    // remaining bytes are coloured when the stretch is laid out.
    colourTo = std::max(start, colourTo > (64u << 10) ? colourTo - (64u << 10) : 0);
    // The line has been counted and coloured since it was asked for.
    if (!assumed && !(cache.layout && cache.layout->uncoloured))
        return;
    catchingUp_ = true;
    // The worker gets the snapshot and copies of the caches, so edits and painting go on here
    // untouched by it.
    auto done
        = std::make_shared<CaughtUp>(CaughtUp {now, start, assumed, cache.cells, cache.colouring});
    runInBackground(
        this,
        [done, end, colourTo] {
            if (done->assumed)
                done->cells = done->cells.counted(done->text, done->start, done->assumed->offset);
            // The tokens asked for, of a single byte, are dropped: the call is made for what the
            // colouring learns on its way there, which caughtUp() then takes over.
            done->colouring.tokens(done->text, done->start, end, colourTo, colourTo + 1);
            return done;
        },
        [this, line](std::shared_ptr<CaughtUp> result) { caughtUp(line, *result); },
        [this](std::exception_ptr) {
            // Left as it is: the estimate and the plain stretch stay, still correct to edit.
            catchingUp_ = false;
            catchUpNext_.reset();
        });
}

void JSONTextView::caughtUp(std::size_t line, CaughtUp &done)
{
    catchingUp_ = false;
    const TextSnapshot &now = text();
    bool again = false;
    // The result is of use only for the same text with the line still starting at the same byte.
    if (line < now.lineCount() && now.sameAs(done.text) && now.lineStart(line) == done.start) {
        LineCaches::Line &cache = caches_->at(line, done.start);
        const std::optional<LineCells::Checkpoint> assumed = cache.cells.assumed();
        if (assumed && done.assumed && assumed->offset == done.assumed->offset
            && assumed->cells == done.assumed->cells) {
            // The same picture: scrolled by the estimate's error.
            const std::ptrdiff_t error = cache.cells.adopt(now, std::move(done.cells));
            // If a place assumed at cell 500000 is really at 499900, the error is -100: the bar
            // goes back by 100 and the text on screen stays where it was. The range is updated
            // first, as it limits the value.
            if (error != 0) {
                if (error > 0)
                    longestCells_ += static_cast<std::size_t>(error);
                updateScrollBars();
                QScrollBar *horizontal = horizontalScrollBar();
                horizontal->setValue(static_cast<int>(std::clamp<qint64>(
                    horizontal->value() + error, 0, std::numeric_limits<int>::max())));
                if (desiredCell_)
                    desiredCell_ = static_cast<std::size_t>(
                        std::max<qint64>(0, static_cast<qint64>(*desiredCell_) + error));
            }
        } else {
            // The view has been scrolled to another assumed place since, which this count does not
            // settle.
            again = assumed.has_value();
        }
        cache.colouring = std::move(done.colouring);
        // The layout may have been made plain, so it is built again with the colours now known.
        cache.layout.reset();
        viewport()->update();
    } else {
        // The text changed meanwhile: what is shown is asked for again.
        again = true;
        viewport()->update();
    }
    // Taken out before catchUp() runs, which may store a new request there.
    const std::optional<std::size_t> next = std::exchange(catchUpNext_, std::nullopt);
    if (next && *next != line)
        catchUp(*next);
    else if (again || next) {
        // Looks for an existing entry before calling at(), which would make one; a line no longer
        // cached or no longer assumed needs no second count.
        const TextSnapshot &text = this->text();
        if (line < text.lineCount() && caches_->lines.contains(line)
            && caches_->at(line, text.lineStart(line)).cells.assumed())
            catchUp(line);
    }
}

// Works out the line and column that onCaretMove_ reports. The column counts clusters, so it
// resumes from the last checkpoint in counted_ before the caret; a short rest is counted here in
// passes, a long one on a worker.
void JSONTextView::countCaret()
{
    if (isLoading())
        return;
    const TextSnapshot &now = text();
    const std::size_t caret = std::min(caretAt_, now.size());
    const std::size_t line = now.lineOf(caret);
    const std::size_t start = now.lineStart(line);
    if (start != countedLineStart_) {
        counted_.clear();
        countedLineStart_ = start;
    }
    // Checkpoints after the caret are dropped, so the last one left is where the count resumes.
    while (!counted_.empty() && counted_.back().first > caret)
        counted_.pop_back();
    std::size_t from = counted_.empty() ? start : counted_.back().first;
    std::size_t clusters = counted_.empty() ? 0 : counted_.back().second;
    if (caret - from > farScan) {
        // Far along a long line: on a worker, the caret's column shown meanwhile as it was.
        if (std::exchange(countingCaret_, true))
            return;
        // The worker fills a list of its own, and counted_ is touched only on this thread when it
        // answers.
        runInBackground(
            this,
            [now, from, clusters, caret] {
                auto count = std::make_shared<CaretCount>(CaretCount {now, from, {}});
                countClusters(now, from, clusters, caret, caret - from, count->counted);
                return count;
            },
            [this](std::shared_ptr<CaretCount> count) {
                countingCaret_ = false;
                const std::size_t resumed
                    = counted_.empty() ? countedLineStart_ : counted_.back().first;
                // Appended only if the text is the same and the list still ends where the worker
                // began; otherwise its offsets would not follow on.
                if (text().sameAs(count->text) && resumed == count->from)
                    counted_.insert(counted_.end(), count->counted.begin(), count->counted.end());
                // Starts over from what is known now: after a good count just the last few
                // kilobytes are left, after a useless one a new worker may start.
                countCaret();
            },
            [this](std::exception_ptr) { countingCaret_ = false; });
        return;
    }
    // Counted in short steps, each leaving a checkpoint, so that after typing the count resumes
    // from a few kilobytes before the caret instead of from the last pass's end.
    const std::size_t passStart = from;
    std::tie(from, clusters) = countClusters(now, from, clusters, caret, caretBudget, counted_);
    // The pass used up its budget before the caret, so the event loop gets its turn and the timer
    // brings the next pass.
    if (from < caret && from - passStart >= caretBudget) {
        caretTimer_.start(); // the rest on the next pass
        return;
    }
    const LineColumn column {static_cast<qint64>(line) + 1, static_cast<qint64>(clusters) + 1};
    // Most counts after an edit elsewhere end at the same place, and nobody is told then.
    if (column == caret_)
        return;
    caret_ = column;
    if (onCaretMove_)
        onCaretMove_();
}

void JSONTextView::setOnCaretMove(std::function<void()> onCaretMove)
{
    onCaretMove_ = std::move(onCaretMove);
}

// --- requests --------------------------------------------------------------------------------

void JSONTextView::goTo(const TextLocation &location)
{
    // The same request again is ignored, so a caller that repeats its state does not pull the
    // caret back.
    if (lastGoTo_ == location)
        return;
    lastGoTo_ = location;
    if (isLoading()) {
        deferredGoTo_ = location;
        return;
    }
    const std::size_t offset = offsetOf(location);
    setSelection(offset, offset);
    setFocus();
    // Marks the line for a moment, so the eye finds where the jump went.
    indicatorLine_ = text().lineOf(offset);
    indicatorTimer_.start();
    viewport()->update();
}

void JSONTextView::showParseError(const std::optional<jsoncore::JSONParseError> &error)
{
    if (isLoading()) {
        deferredError_ = error;
        return;
    }
    errorOffset_.reset();
    errorLine_.reset();
    const TextSnapshot &now = text();
    // No error, or a line that the text does not have, just takes the old mark away.
    if (error && error->line >= 1 && static_cast<std::size_t>(error->line) <= now.lineCount()) {
        const auto line = static_cast<std::size_t>(error->line - 1);
        errorLine_ = line;
        const std::size_t start = now.lineStart(line);
        const std::size_t end = now.lineEnd(line);
        const std::size_t steps
            = error->column > 1 ? static_cast<std::size_t>(error->column - 1) : 0;
        // On a long line by its byte offset when that falls on the line: counting clusters
        // along it is a scan from its start.
        const auto offset = static_cast<std::size_t>(std::max<std::int64_t>(error->offset, 0));
        const std::size_t at = end - start >= shortLine && offset >= start && offset <= end
            ? alignBack(now, offset)
            : clusterSteps(now, start, end, steps).first;
        // The mark covers one cluster. An error at the line's end marks the last character before
        // it, and on an empty line only the number in the gutter shows it.
        if (at < end) {
            errorOffset_ = at;
            errorEnd_ = clusterSteps(now, at, end, 1).first;
        } else if (at > start) {
            errorOffset_ = previousCluster(at);
            errorEnd_ = at;
        }
    }
    viewport()->update();
    gutter_->update();
}

void JSONTextView::clearParseError()
{
    if (!errorOffset_ && !errorLine_)
        return;
    errorOffset_.reset();
    errorLine_.reset();
    // Only the gutter is repainted here; bufferChanged(), which calls this, repaints the text
    // itself.
    gutter_->update();
}

void JSONTextView::setHighlights(std::vector<Highlight> highlights)
{
    for (Highlight &highlight : highlights) {
        // Moved back to the start of a character, because the ranges may have been found in a text
        // that has changed since.
        highlight.begin = alignBack(text(), highlight.begin);
        highlight.end = alignBack(text(), highlight.end);
    }
    highlights_ = std::move(highlights);
    viewport()->update();
}

void JSONTextView::setFindBar(TextFindBar *bar)
{
    // The old bar must stop reporting here, or its showing and hiding would still move the
    // viewport.
    if (findBar_)
        findBar_->removeEventFilter(this);
    findBar_ = bar;
    if (findBar_) {
        findBar_->setParent(this);
        findBar_->installEventFilter(this);
    }
    placeViewport();
}

TextFindBar *JSONTextView::findBar() const
{
    return static_cast<TextFindBar *>(findBar_.data());
}

void JSONTextView::openFindBar()
{
    // A host that set a callback opens the bar its own way; otherwise the bar is simply shown.
    if (onOpenFindBar_)
        onOpenFindBar_();
    else if (findBar_)
        findBar_->show();
}

void JSONTextView::openReplaceBar()
{
    if (auto *bar = qobject_cast<TextFindBar *>(findBar_.data()))
        bar->openReplace();
}

void JSONTextView::findNext()
{
    if (auto *bar = qobject_cast<TextFindBar *>(findBar_.data()))
        bar->repeatSearch(1);
}

void JSONTextView::findPrevious()
{
    if (auto *bar = qobject_cast<TextFindBar *>(findBar_.data()))
        bar->repeatSearch(-1);
}

bool JSONTextView::eventFilter(QObject *watched, QEvent *event)
{
    // LayoutRequest: the bar's height changed (its replace row shown or hidden).
    if (findBar_ && watched == findBar_
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide
            || event->type() == QEvent::LayoutRequest))
        placeViewport();
    // The event is watched and passed on, so the bar still handles it itself.
    return QAbstractScrollArea::eventFilter(watched, event);
}

// --- input -----------------------------------------------------------------------------------

bool JSONTextView::isEditingKey(QKeyEvent *event) const
{
    // The keys that belong to the text while it has the focus, even where the window has a
    // shortcut on them.
    static constexpr QKeySequence::StandardKey keys[] = {QKeySequence::Undo, QKeySequence::Redo,
        QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste, QKeySequence::SelectAll,
        QKeySequence::Delete, QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord,
        QKeySequence::MoveToNextChar, QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToNextLine, QKeySequence::MoveToPreviousLine,
        QKeySequence::MoveToNextPage, QKeySequence::MoveToPreviousPage,
        QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextChar, QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
        QKeySequence::SelectNextLine, QKeySequence::SelectPreviousLine,
        QKeySequence::SelectNextPage, QKeySequence::SelectPreviousPage,
        QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument};
    for (QKeySequence::StandardKey key : keys) {
        if (event->matches(key))
            return true;
    }
    // Without Ctrl, Alt or Meta a printable character is typing, so a shortcut on a plain letter
    // does not take it.
    const auto commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return !(event->modifiers() & commands) && !event->text().isEmpty()
        && event->text().front().isPrint();
}

bool JSONTextView::event(QEvent *event)
{
    // Qt asks this before it runs a shortcut. Accepting it makes the key arrive as an ordinary key
    // press, so Ctrl+Z, for one, undoes in this view.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isEditingKey(key)) {
            key->accept();
            return true;
        }
    }
    // QWidget would use Tab to move the focus, so it is caught here and reaches handleKey() as
    // text input.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void JSONTextView::keyPressEvent(QKeyEvent *event)
{
    // Accepted first; handleKey() ignores the event again for keys it has no use for.
    event->accept();
    handleKey(event);
}

void JSONTextView::handleKey(QKeyEvent *event)
{
    // The order of the branches matters: moving, selecting and copying come before the read-only
    // test and work while the view is busy, and what changes the text comes after it.
    const TextSnapshot &now = text();
    const auto page = static_cast<long long>(visibleLineCount());
    const auto lineOfCaret = [&] { return now.lineOf(caretAt_); };
    if (event->key() == Qt::Key_Menu
        || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        // The Menu key, or Shift+F10 where a keyboard has none: the menu opens at the caret.
        const QPoint at = characterRect(caretAt_).bottomLeft();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
        contextMenuEvent(&request);
    } else if (event->matches(QKeySequence::Find)) {
        openFindBar();
    } else if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        if (undoStack_ && !isReadOnly())
            event->matches(QKeySequence::Undo) ? undoStack_->undo() : undoStack_->redo();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        if (!isReadOnly())
            paste();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::MoveToNextChar)
        || event->matches(QKeySequence::SelectNextChar)) {
        const bool extend = event->matches(QKeySequence::SelectNextChar);
        // With a selection a plain arrow goes to its edge instead of one step further: from a
        // selection of 5 to 9, Right leads to 9 and Left to 5.
        moveCaret(
            !extend && anchor_ != caretAt_ ? std::max(anchor_, caretAt_) : nextCluster(caretAt_),
            extend);
    } else if (event->matches(QKeySequence::MoveToPreviousChar)
        || event->matches(QKeySequence::SelectPreviousChar)) {
        const bool extend = event->matches(QKeySequence::SelectPreviousChar);
        moveCaret(!extend && anchor_ != caretAt_ ? std::min(anchor_, caretAt_)
                                                 : previousCluster(caretAt_),
            extend);
    } else if (event->matches(QKeySequence::MoveToNextWord)
        || event->matches(QKeySequence::SelectNextWord)) {
        moveCaret(nextWord(caretAt_), event->matches(QKeySequence::SelectNextWord));
    } else if (event->matches(QKeySequence::MoveToPreviousWord)
        || event->matches(QKeySequence::SelectPreviousWord)) {
        moveCaret(previousWord(caretAt_), event->matches(QKeySequence::SelectPreviousWord));
    } else if (event->matches(QKeySequence::MoveToNextLine)
        || event->matches(QKeySequence::SelectNextLine)) {
        moveCaret(verticalMove(caretAt_, 1), event->matches(QKeySequence::SelectNextLine), true);
    } else if (event->matches(QKeySequence::MoveToPreviousLine)
        || event->matches(QKeySequence::SelectPreviousLine)) {
        moveCaret(
            verticalMove(caretAt_, -1), event->matches(QKeySequence::SelectPreviousLine), true);
    } else if (event->matches(QKeySequence::MoveToNextPage)
        || event->matches(QKeySequence::SelectNextPage)) {
        // The view is scrolled by the same page as the caret, so the caret keeps its row on
        // screen; moveCaret() scrolls further only if that did not suffice.
        const std::size_t target = verticalMove(caretAt_, page);
        verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(page));
        moveCaret(target, event->matches(QKeySequence::SelectNextPage), true);
    } else if (event->matches(QKeySequence::MoveToPreviousPage)
        || event->matches(QKeySequence::SelectPreviousPage)) {
        const std::size_t target = verticalMove(caretAt_, -page);
        verticalScrollBar()->setValue(verticalScrollBar()->value() - static_cast<int>(page));
        moveCaret(target, event->matches(QKeySequence::SelectPreviousPage), true);
    } else if (event->matches(QKeySequence::MoveToStartOfLine)
        || event->matches(QKeySequence::SelectStartOfLine)) {
        moveCaret(now.lineStart(lineOfCaret()), event->matches(QKeySequence::SelectStartOfLine));
    } else if (event->matches(QKeySequence::MoveToEndOfLine)
        || event->matches(QKeySequence::SelectEndOfLine)) {
        moveCaret(now.lineEnd(lineOfCaret()), event->matches(QKeySequence::SelectEndOfLine));
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)
        || event->matches(QKeySequence::SelectStartOfDocument)) {
        moveCaret(0, event->matches(QKeySequence::SelectStartOfDocument));
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)
        || event->matches(QKeySequence::SelectEndOfDocument)) {
        moveCaret(now.size(), event->matches(QKeySequence::SelectEndOfDocument));
    } else if (isReadOnly()) {
        return;
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        removeBackward(true);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        removeForward(true);
    } else if (event->key() == Qt::Key_Backspace) {
        removeBackward(false);
    } else if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Delete) {
        removeForward(false);
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        insertLineEnd();
    } else if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier)) {
        // A tab starts a new undo step, which the letters typed after it join.
        typedUntil_.reset();
        insertTyped("\t");
    } else {
        const QString typed = event->text();
        const auto commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        const bool printable = !typed.isEmpty()
            && std::all_of(typed.begin(), typed.end(),
                [](QChar c) { return c.unicode() >= 0x20 && c.unicode() != 0x7f; });
        // With Ctrl or Meta held nothing is typed. With Alt alone an ASCII character is refused,
        // which leaves combinations such as Alt+F to menus, while others that a keyboard gives
        // with Alt are inserted.
        if (!printable || (event->modifiers() & commands & ~Qt::AltModifier)
            || (event->modifiers() & Qt::AltModifier && !(event->modifiers() & Qt::ControlModifier)
                && typed.front().unicode() < 0x80)) {
            // Left to the parent widgets, as this view has no use for it.
            event->ignore();
            return;
        }
        const QByteArray bytes = typed.toUtf8();
        insertTyped(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
}

void JSONTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || isLoading())
        return;
    setFocus(Qt::MouseFocusReason);
    const std::size_t offset = offsetAt(event->position().toPoint());
    // A press soon after a double click is the third click and selects the line. The clock is
    // stopped after it, so a fourth press is a plain one.
    const bool triple = lastDoubleClick_.isValid()
        && lastDoubleClick_.elapsed() < QApplication::doubleClickInterval();
    lastDoubleClick_.invalidate();
    dragging_ = true;
    if (triple) {
        dragUnit_ = Unit::line;
        dragOrigin_ = lineAt(offset);
        // Without scrolling: the caret goes to the start of the next line, which could lie outside
        // the view.
        setSelectionQuietly(dragOrigin_.first, dragOrigin_.second);
        emit caretMoved();
        return;
    }
    dragUnit_ = Unit::character;
    dragOrigin_ = {offset, offset};
    // With Shift the anchor stays, and the press extends the selection.
    moveCaret(offset, event->modifiers() & Qt::ShiftModifier);
}

void JSONTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || isLoading())
        return;
    const std::size_t offset = offsetAt(event->position().toPoint());
    dragUnit_ = Unit::word;
    dragOrigin_ = wordAt(offset);
    dragging_ = true;
    // Qt sends this event in place of the second press, so the wait for a third click starts here.
    lastDoubleClick_.start();
    typedUntil_.reset();
    setSelectionQuietly(dragOrigin_.first, dragOrigin_.second);
    emit caretMoved();
}

void JSONTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    dragPoint_ = event->position().toPoint();
    // Outside the viewport no further move events come while the pointer rests, so the timer keeps
    // the text scrolling.
    if (!viewport()->rect().contains(dragPoint_))
        autoScrollTimer_.start();
    else
        autoScrollTimer_.stop();
    const std::size_t offset = offsetAt(dragPoint_);
    std::pair<std::size_t, std::size_t> unit {offset, offset};
    if (dragUnit_ == Unit::word)
        unit = wordAt(offset);
    else if (dragUnit_ == Unit::line)
        unit = lineAt(offset);
    // Dragging back from a word at 10 to 14 onto one at 3 to 6 selects from 14 to 3, and dragging
    // on forwards keeps 10 as the anchor: the first word stays selected in both directions.
    if (unit.first < dragOrigin_.first)
        setSelectionQuietly(dragOrigin_.second, unit.first);
    else if (dragUnit_ == Unit::character)
        setSelectionQuietly(anchor_, offset);
    else
        setSelectionQuietly(dragOrigin_.first, std::max(unit.second, dragOrigin_.second));
    ensureVisible(caretAt_);
    emit caretMoved();
}

void JSONTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        autoScrollTimer_.stop();
    }
}

void JSONTextView::autoScroll()
{
    // The button may have been released between two ticks.
    if (!dragging_) {
        autoScrollTimer_.stop();
        return;
    }
    QScrollBar *vertical = verticalScrollBar();
    // One line or four cells at each tick, whichever way the pointer left the viewport.
    if (dragPoint_.y() < 0)
        vertical->setValue(vertical->value() - 1);
    else if (dragPoint_.y() > viewport()->height())
        vertical->setValue(vertical->value() + 1);
    QScrollBar *horizontal = horizontalScrollBar();
    if (dragPoint_.x() < 0)
        horizontal->setValue(horizontal->value() - 4);
    else if (dragPoint_.x() > viewport()->width())
        horizontal->setValue(horizontal->value() + 4);
    // The scrolled text lies differently under the resting pointer, so the caret is found anew.
    setSelectionQuietly(anchor_, offsetAt(dragPoint_));
    emit caretMoved();
}

void JSONTextView::contextMenuEvent(QContextMenuEvent *event)
{
    // Built anew each time, so its entries show the state at the moment it opens: what changes the
    // text is disabled while read-only, and cutting, copying and deleting need a selection.
    QMenu menu(this);
    const bool readOnly = isReadOnly();
    const bool selection = anchor_ != caretAt_;
    QAction *undo = menu.addAction(tr("&Deshacer"), this, [this] {
        if (undoStack_)
            undoStack_->undo();
    });
    undo->setObjectName(QStringLiteral("edit-undo"));
    undo->setEnabled(!readOnly && undoStack_ && undoStack_->canUndo());
    QAction *redo = menu.addAction(tr("&Rehacer"), this, [this] {
        if (undoStack_)
            undoStack_->redo();
    });
    redo->setObjectName(QStringLiteral("edit-redo"));
    redo->setEnabled(!readOnly && undoStack_ && undoStack_->canRedo());
    menu.addSeparator();
    menu.addAction(tr("Cor&tar"), this, &JSONTextView::cut)->setEnabled(!readOnly && selection);
    menu.addAction(tr("&Copiar"), this, &JSONTextView::copy)->setEnabled(selection);
    menu.addAction(tr("&Pegar"), this, &JSONTextView::paste)
        ->setEnabled(!readOnly && !QGuiApplication::clipboard()->text().isEmpty());
    // With a selection this removes just that, and the entry is disabled without one.
    menu.addAction(tr("&Eliminar"), this, [this] { removeForward(false); })
        ->setEnabled(!readOnly && selection);
    menu.addSeparator();
    menu.addAction(tr("&Seleccionar todo"), this, &JSONTextView::selectAll)
        ->setEnabled(!text().empty());
    // Asked from the keyboard (the platform's Menu key), it opens at the caret, not the pointer.
    const QPoint caret = viewport()->mapToGlobal(characterRect(caretAt_).bottomLeft());
    menu.exec(event->reason() == QContextMenuEvent::Keyboard ? caret : event->globalPos());
}

void JSONTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    // Finished text goes in first, replacing the selection like typed keys; what is still being
    // composed is then shown at the new caret.
    if (!event->commitString().isEmpty()) {
        const QByteArray bytes = event->commitString().toUtf8();
        insertTyped(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    // Kept for painting only; the text has it once the input method commits it.
    preedit_ = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant JSONTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const TextSnapshot &now = text();
    const std::size_t line = now.lineOf(caretAt_);
    const std::size_t start = now.lineStart(line);
    const std::size_t end = now.lineEnd(line);
    // The input method sees at most stepWindow bytes on either side of the caret, within its line,
    // so a huge line is not converted for each query. The surrounding text and the positions use
    // the same window and so agree with each other.
    const std::size_t from
        = alignBack(now, caretAt_ > start + stepWindow ? caretAt_ - stepWindow : start);
    const std::size_t to = alignForward(now, std::min(end, caretAt_ + stepWindow));
    const auto unitIn = [&](const Decoded &window, std::size_t offset) {
        // An anchor outside the window, on another line perhaps, is reported at the window's
        // nearer edge.
        return static_cast<int>(window.unitOf(std::clamp(offset, from, to)));
    };
    switch (query) {
    case Qt::ImEnabled:
        return !isReadOnly();
    case Qt::ImReadOnly:
        return isReadOnly();
    case Qt::ImHints:
        return static_cast<int>(inputMethodHints());
    case Qt::ImFont:
        return font_;
    case Qt::ImCursorRectangle: {
        const QRect r = characterRect(caretAt_);
        // characterRect() counts from the viewport, while the input method expects positions in
        // this widget.
        return QRect(r.left(), r.top(), 1, r.height()).translated(viewport()->pos());
    }
    case Qt::ImSurroundingText:
        return decode(now, from, to).text;
    case Qt::ImCursorPosition:
        return unitIn(decode(now, from, to), caretAt_);
    case Qt::ImAnchorPosition:
        return unitIn(decode(now, from, to), anchor_);
    case Qt::ImCurrentSelection: {
        // Cut to the same window, so a selection of the whole text is not copied here.
        const std::size_t a = std::clamp(std::min(anchor_, caretAt_), from, to);
        const std::size_t b = std::clamp(std::max(anchor_, caretAt_), from, to);
        return decode(now, a, b).text;
    }
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void JSONTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void JSONTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Without the focus the caret is not painted, so there is nothing to blink.
    blinkTimer_.stop();
    viewport()->update();
}

void JSONTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // The colours are stored in the formats of the layouts, so these are made again; the counted
    // cells do not depend on them and are kept.
    if (event->type() == QEvent::PaletteChange) {
        for (auto &[line, cache] : caches_->lines)
            cache.layout.reset(); // their colours
        viewport()->update();
        // Such an event can arrive while the constructor runs, before there is a gutter.
        if (gutter_)
            gutter_->update();
    }
}

} // namespace corvid

/*
 * Presents a JSONTextView to screen readers and other assistive tools as an editable, multi-line
 * text. Those tools count in UTF-16 units held in an int while the view counts UTF-8 bytes, so
 * requests and answers are converted between the two on the way through, and text is handed out in
 * bounded pieces. Questions read the view's current snapshot and edits go to its replaceRange. In
 * the other direction the view's textChanged and caretMoved signals become accessibility events;
 * the snapshot kept in before_ supplies the text an edit removed, so it has to be brought up to
 * date after each change.
 */
#include "text/TextViewAccessible.h"

#include "text/JSONTextView.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <string>

namespace corvid {

namespace {

QAccessibleInterface *textViewFactory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<JSONTextView *>(object))
        return new TextViewAccessible(view);
    // Null leaves the object to whatever other factory can describe it.
    return nullptr;
}

// The code point boundary at or before `offset`.
std::size_t boundaryBefore(const TextSnapshot &text, std::size_t offset)
{
    // UTF-8 continuation bytes have the form 10xxxxxx. In "é" (C3 A9), offset 1 holds A9 and steps
    // back to 0.
    while (offset > 0 && (text.byteAt(offset) & 0xC0) == 0x80)
        --offset;
    return offset;
}

// The bytes [from, from + length) as a QString, at most `units` long; a BOM stays a character.
QString decoded(const TextSnapshot &text, std::size_t from, std::size_t length, int units)
{
    // A UTF-16 unit takes at most three UTF-8 bytes, so 10 units never read more than 30 bytes,
    // however long the range is. Taking the smaller length before adding also keeps a huge length
    // from overflowing. `from` must be a code point boundary itself, or stepping back could put
    // the end before it and make end - from wrap.
    const std::size_t end = boundaryBefore(
        text, std::min(text.size(), from + std::min(length, std::size_t(units) * 3)));
    // One decoder serves all the chunks because it keeps its state between calls: a character
    // split across two chunks still comes out whole.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString out;
    for (const std::string_view chunk : text.chunks(from, end - from))
        out += decoder.decode(QByteArrayView(chunk.data(), qsizetype(chunk.size())));
    // The byte bound is generous for ASCII: 4 units allow 12 bytes, which may decode to 12
    // characters. The cut may fall inside a surrogate pair.
    out.truncate(units);
    return out;
}

// Lines, paragraphs and the whole text are answered by segment() before it gets here, so the
// default stands for characters.
QTextBoundaryFinder::BoundaryType finderType(QAccessible::TextBoundaryType type)
{
    switch (type) {
    case QAccessible::WordBoundary:
        return QTextBoundaryFinder::Word;
    case QAccessible::SentenceBoundary:
        return QTextBoundaryFinder::Sentence;
    default:
        return QTextBoundaryFinder::Grapheme;
    }
}

} // namespace

void TextViewAccessible::install()
{
    // The static's initialiser runs once, so calling install() again does not register the factory
    // twice.
    static const bool installed = [] {
        QAccessible::installFactory(textViewFactory);
        return true;
    }();
    (void)installed;
}

TextViewAccessible::TextViewAccessible(JSONTextView *view)
    : QAccessibleWidget(view, QAccessible::EditableText), before_(view->text())
{
    // This class is no QObject, so the view serves as the connection's context. That ends the
    // connection with the view, but not with this object, which the lambdas capture; the
    // destructor must therefore disconnect both.
    changed_ = QObject::connect(view, &JSONTextView::textChanged, view,
        [this](std::size_t offset, std::size_t removed, std::size_t inserted) {
            textChanged(offset, removed, inserted);
        });
    moved_ = QObject::connect(view, &JSONTextView::caretMoved, view, [this] { caretMoved(); });
}

TextViewAccessible::~TextViewAccessible()
{
    QObject::disconnect(changed_);
    QObject::disconnect(moved_);
}

JSONTextView *TextViewAccessible::view() const
{
    return static_cast<JSONTextView *>(widget());
}

void *TextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The result travels as void *, so each cast to the exact interface must come first: with
    // several base classes, their subobjects may lie at different addresses.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    state.readOnly = view()->isLoading();
    return state;
}

std::size_t TextViewAccessible::byteAt(int offset) const
{
    return view()->text().byteOffset(std::size_t(std::max(offset, 0)));
}

int TextViewAccessible::unitsAt(std::size_t offset) const
{
    // A text of more than INT_MAX units reports INT_MAX instead of wrapping to a negative offset.
    return int(std::min<std::size_t>(view()->text().utf16Offset(offset), INT_MAX));
}

int TextViewAccessible::characterCount() const
{
    return int(std::min<std::size_t>(view()->text().utf16Size(), INT_MAX));
}

void TextViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || selectionCount() == 0)
        return;
    // The anchor lies after the caret when the selection was made backwards; the caller gets the
    // ends in text order.
    const JSONTextView *v = view();
    *startOffset = unitsAt(std::min(v->anchorOffset(), v->caretOffset()));
    *endOffset = unitsAt(std::max(v->anchorOffset(), v->caretOffset()));
}

int TextViewAccessible::selectionCount() const
{
    return view()->anchorOffset() != view()->caretOffset() ? 1 : 0;
}

void TextViewAccessible::addSelection(int startOffset, int endOffset)
{
    // One selection only: a new one replaces it.
    setSelection(0, startOffset, endOffset);
}

void TextViewAccessible::removeSelection(int selectionIndex)
{
    // Collapses the selection onto the caret, so the caret stays where it is.
    if (selectionIndex == 0)
        view()->setSelection(view()->caretOffset(), view()->caretOffset());
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view()->setSelection(byteAt(startOffset), byteAt(endOffset));
}

int TextViewAccessible::cursorPosition() const
{
    return unitsAt(view()->caretOffset());
}

void TextViewAccessible::setCursorPosition(int position)
{
    const std::size_t at = byteAt(position);
    view()->setSelection(at, at);
}

QString TextViewAccessible::text(QAccessible::Text t) const
{
    // Subject to the same limit as any range: a long text gives only its first `window` units.
    if (t == QAccessible::Value)
        return text(0, characterCount());
    return QAccessibleWidget::text(t);
}

// A negative or too large end means the end of the text, and at most `window` units are returned,
// so callers must not expect the whole range.
QString TextViewAccessible::text(int startOffset, int endOffset) const
{
    const int count = characterCount();
    if (endOffset < 0 || endOffset > count)
        endOffset = count;
    startOffset = std::clamp(startOffset, 0, endOffset);
    endOffset = std::min(endOffset, startOffset + window);
    if (startOffset == endOffset)
        return {};
    // From code point boundaries around the range, then cut to it: a range may begin or end
    // inside a surrogate pair.
    const TextSnapshot &text = view()->text();
    const std::size_t from = byteAt(startOffset);
    // The extra unit takes in the whole pair when the range ends inside one. For "a", a pair and
    // "b", the range 0 to 2 ends between the surrogates; unit 3 is the boundary after them.
    const std::size_t to = text.byteOffset(std::size_t(endOffset) + 1);
    const int first = unitsAt(from);
    // The spare units keep decoded()'s byte bound, which may step back over a partial character,
    // from reaching into the wanted range. mid() then drops what precedes startOffset: if the pair
    // starts at 1 and the range at 2, one unit is skipped.
    return decoded(text, from, to - from, endOffset + 2 - first)
        .mid(startOffset - first, endOffset - startOffset);
}

TextViewAccessible::Segment TextViewAccessible::lineAt(int offset) const
{
    const TextSnapshot &text = view()->text();
    const std::size_t line = text.lineOf(byteAt(offset));
    const std::size_t end = text.lineEnd(line);
    // A line includes its line feed, so lines join without gaps; the last line has none to
    // include.
    Segment segment {unitsAt(text.lineStart(line)), unitsAt(end < text.size() ? end + 1 : end)};
    // A very long line is narrowed to a stretch around the offset. If window were 1000, a line
    // from 0 to 5000 asked at 3000 would give 2500 to 3500, and at 4900 would give 4400 to 5000.
    if (segment.end - segment.start > window) {
        segment.start = std::max(segment.start, offset - window / 2);
        segment.end = std::min(segment.end, segment.start + window);
    }
    return segment;
}

TextViewAccessible::Segment TextViewAccessible::segment(
    int offset, QAccessible::TextBoundaryType type, Side side) const
{
    const int count = characterCount();
    // -2 asks for the caret's position; any other negative offset, like one past the end, means
    // the end of the text.
    if (offset == -2)
        offset = cursorPosition();
    if (offset < 0 || offset > count)
        offset = count;
    switch (type) {
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
        const Segment at = lineAt(offset);
        if (side == Side::before)
            return at.start == 0 ? Segment {} : lineAt(at.start - 1);
        if (side == Side::after)
            return at.end >= count ? Segment {count, count} : lineAt(at.end);
        return at;
    }
    case QAccessible::NoBoundary: {
        if (side != Side::at)
            return {offset, offset};
        // Centred on the offset, but slid back near the end to stay full: with 5000 units and a
        // window of 1000, offset 4900 gives 4000 to 5000. A text shorter than the window starts at
        // 0.
        const int start = std::max(0, std::min(offset - window / 2, count - window));
        return {start, std::min(count, start + window)};
    }
    default:
        break;
    }
    // Characters, words and sentences: found in a window of text around the offset.
    const int from = std::max(0, offset - boundaryWindow);
    const int to = std::min(count, offset + boundaryWindow);
    // text() returns at most `window` units, so twice boundaryWindow must fit in it for `around`
    // to reach `to`. A segment running past these bounds is cut at them.
    const QString around = text(from, to);
    const int local = offset - from;
    const int size = int(around.size());
    QTextBoundaryFinder finder(finderType(type), around);
    // The boundary at or before `at`, with the finder's -1 for none turned into 0.
    auto previous = [&](int at) {
        finder.setPosition(at);
        if (at >= size || !finder.isAtBoundary())
            at = int(finder.toPreviousBoundary());
        return std::max(at, 0);
    };
    // The first boundary strictly after `at`, or the end of `around` when there is none.
    auto next = [&](int at) {
        finder.setPosition(at);
        const int found = int(finder.toNextBoundary());
        return found < 0 ? size : found;
    };
    // The segment holding the offset; empty at the text's end.
    Segment at {local, local};
    if (local < size) {
        // For words in "ab cd", offset 1 gives 0 to 2. The space is a segment of its own, 2 to 3,
        // and is what comes before "cd".
        at.start = previous(local);
        at.end = next(at.start);
    }
    Segment found = at;
    if (side == Side::before) {
        // The unit before the start lies in the preceding segment, whose own start is then looked
        // up. At the text's end, where the segment is empty, this gives the last one.
        found = at.start == 0 ? Segment {0, 0} : Segment {previous(at.start - 1), at.start};
    } else if (side == Side::after) {
        found = at.end >= size ? Segment {size, size} : Segment {at.end, next(at.end)};
    }
    return {from + found.start, from + found.end};
}

QString TextViewAccessible::textOut(Segment segment, int *startOffset, int *endOffset) const
{
    *startOffset = segment.start;
    *endOffset = segment.end;
    return text(segment.start, segment.end);
}

QString TextViewAccessible::textBeforeOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    return textOut(segment(offset, boundaryType, Side::before), startOffset, endOffset);
}

QString TextViewAccessible::textAfterOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    return textOut(segment(offset, boundaryType, Side::after), startOffset, endOffset);
}

QString TextViewAccessible::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    return textOut(segment(offset, boundaryType, Side::at), startOffset, endOffset);
}

QRect TextViewAccessible::characterRect(int offset) const
{
    const QRect cell = view()->characterRect(byteAt(offset));
    // The view answers in viewport coordinates, while accessibility works in screen coordinates.
    return {view()->viewport()->mapToGlobal(cell.topLeft()), cell.size()};
}

int TextViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    // -1 says that the point is over no text.
    if (!view()->viewport()->rect().contains(local))
        return -1;
    return unitsAt(view()->offsetAt(local));
}

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The start is shown last, so it is the end that stays in view when both fit on screen only in
    // part, unless the order is kept.
    view()->ensureVisible(byteAt(endIndex));
    view()->ensureVisible(byteAt(startIndex));
}

// Reports no formatting: an empty string over an empty range at the offset.
QString TextViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}

void TextViewAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, {});
}

void TextViewAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void TextViewAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    if (view()->isLoading())
        return;
    // The ends may come in either order. Equal ends make an insertion, and an empty text a
    // deletion.
    const std::size_t from = byteAt(std::min(startOffset, endOffset));
    const std::size_t to = byteAt(std::max(startOffset, endOffset));
    if (from == to && text.isEmpty())
        return;
    view()->replaceRange(from, to, text.toStdString(), JSONTextView::tr("Escritura"));
}

TextViewAccessible::ChangeEvent TextViewAccessible::changeEvent(const TextSnapshot &before,
    const TextSnapshot &now, std::size_t offset, std::size_t removed, std::size_t inserted)
{
    ChangeEvent event;
    event.type = removed == 0 ? QAccessible::TextInserted
        : inserted == 0       ? QAccessible::TextRemoved
                              : QAccessible::TextUpdated;
    // The text before the change is the same in both snapshots, so its position is too. Turning
    // "abc" into "axc" gives an update at 1, with "b" read from `before` and "x" from `now`.
    event.position = int(std::min<std::size_t>(now.utf16Offset(offset), INT_MAX));
    event.removed = decoded(before, offset, removed, window);
    event.inserted = decoded(now, offset, inserted, window);
    return event;
}

void TextViewAccessible::textChanged(std::size_t offset, std::size_t removed, std::size_t inserted)
{
    if (removed == 0 && inserted == 0)
        return;
    const TextSnapshot &now = view()->text();
    // Decoding the changed text costs milliseconds on a large edit: only for a listener.
    if (!QAccessible::isActive()) {
        // Kept current even with no listener, or the first event after one appears would read
        // removed text from an outdated snapshot.
        before_ = now;
        return;
    }
    const ChangeEvent change = changeEvent(before_, now, offset, removed, inserted);
    // Only after changeEvent(), which still needs the previous text.
    before_ = now;
    if (change.type == QAccessible::TextUpdated) {
        QAccessibleTextUpdateEvent event(view(), change.position, change.removed, change.inserted);
        QAccessible::updateAccessibility(&event);
    } else if (change.type == QAccessible::TextRemoved) {
        QAccessibleTextRemoveEvent event(view(), change.position, change.removed);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextInsertEvent event(view(), change.position, change.inserted);
        QAccessible::updateAccessibility(&event);
    }
}

void TextViewAccessible::caretMoved()
{
    QAccessibleTextCursorEvent cursor(view(), cursorPosition());
    QAccessible::updateAccessibility(&cursor);
    // A selection that becomes empty is told by the cursor event alone.
    if (selectionCount() > 0) {
        int start = 0;
        int end = 0;
        selection(0, &start, &end);
        QAccessibleTextSelectionEvent selected(view(), start, end);
        QAccessible::updateAccessibility(&selected);
    }
}

} // namespace corvid

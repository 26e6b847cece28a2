/*
 * Draws line numbers beside a plain text editor, from a LineIndex it keeps in step with the
 * editor's document. Edits come in through textEdited, which splices the index, or rebuilds it
 * through resync when the edit doesn't fit. A change of the line count may alter the width,
 * announced by widthChanged. Painting asks the editor's layout for the visible blocks, takes their
 * numbers from the index and draws them at the text's own baselines. The index must therefore
 * match the document before a repaint.
 */
#include "text/LineNumberGutter.h"

#include "document/PaletteTone.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <vector>

namespace corvid {

namespace {

constexpr int rightMargin = 8;
constexpr int widthMargin = 16;

// The layout queries QPlainTextEdit keeps protected, reached through pointers to its members so
// that the gutter works beside any QPlainTextEdit, the view's subclass included. Never
// instantiated.
struct EditorLayout : QPlainTextEdit
{
    static QTextBlock firstVisible(const QPlainTextEdit &editor)
    {
        // Naming the inherited member through EditorLayout passes the protected access check, yet
        // the pointer's type is a member of QPlainTextEdit, so it applies to a plain editor
        // without a cast.
        return (editor.*(&EditorLayout::firstVisibleBlock))();
    }
    static QRectF geometry(const QPlainTextEdit &editor, const QTextBlock &block)
    {
        return (editor.*(&EditorLayout::blockBoundingGeometry))(block);
    }
    static QPointF offset(const QPlainTextEdit &editor)
    {
        return (editor.*(&EditorLayout::contentOffset))();
    }
};

// Linear blend per channel, with the alpha of both inputs dropped. Black over white at 0.45 gives
// channels of 0.55, a mid grey; at 0.15 it gives 0.85, a pale one.
QColor mix(const QColor &a, const QColor &b, qreal weightOfA)
{
    const auto channel = [&](float x, float y) { return x * weightOfA + y * (1 - weightOfA); };
    return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()),
        channel(a.blueF(), b.blueF()));
}

int decimalDigits(qint64 n)
{
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

QFont gutterFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(11);
    return font;
}

} // namespace

LineNumberGutter::LineNumberGutter(QPlainTextEdit *editor, QWidget *parent)
    : QWidget(parent ? parent : editor), editor_(editor)
{
    Q_ASSERT(editor);
    setFont(gutterFont());
    connect(editor, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
        // A scroll moves every number, so the whole gutter is repainted. The editor check also
        // guards viewportTop(), which dereferences editor_ unchecked.
        if (dy != 0 || !editor_) {
            update();
            return;
        }
        update(0, viewportTop() + rect.top(), width(), rect.height());
    });
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, &LineNumberGutter::redraw);
    // The highlighted number follows the start of the selection, so a selection change can move it
    // too.
    connect(editor, &QPlainTextEdit::selectionChanged, this, &LineNumberGutter::redraw);
    resync();
    // resync() only queues the width; this direct call settles it before the constructor returns.
    // No one can be connected to widthChanged yet, so the owner has to read the initial width
    // itself.
    updateWidth();
}

void LineNumberGutter::setLineFeedRule(LineFeedRule rule)
{
    // The index stores only the outcome of the rule, so a new rule needs a full rebuild.
    lineFeedRule_ = std::move(rule);
    resync();
}

int LineNumberGutter::widthForDigits(int digits) const
{
    const qreal eight = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('8'));
    return int(std::ceil(digits * eight + widthMargin));
}

void LineNumberGutter::textEdited(int position, int removed, int added)
{
    if (!editor_)
        return;
    const QTextDocument *document = editor_->document();
    // The index covers the document's text without the implicit final separator, which
    // contentsChange counts on both sides when the whole text is replaced: clip it off.
    const qint64 length = index_.length();
    // Replacing "ab" by "xyz" may be reported as 3 removed and 4 added. The index holds 2 units,
    // so removed is clipped to 2; the document now has 4 characters with the final separator, so
    // added becomes 3 - (2 - 2) = 3.
    const qint64 clippedRemoved = std::min<qint64>(removed, length - position);
    const qint64 clippedAdded = (document->characterCount() - 1) - (length - clippedRemoved);
    // An edit that does not fit the index (the document was replaced behind our back) costs a
    // full rebuild rather than wrong numbers.
    if (position < 0 || removed < 0 || position > length || clippedAdded < added - 1
        || clippedAdded > added) {
        resync();
        return;
    }
    // No line feed ever stays inside a block's text: the only candidates are block separators.
    std::vector<qint64> feeds;
    // Only blocks reaching into the inserted range are visited. The last block is left out because
    // its separator is the implicit final one, and a separator the rule rejects starts no new
    // number.
    const qint64 end = position + clippedAdded;
    for (QTextBlock block = document->findBlock(position);
         block.isValid() && block.position() < end && block.next().isValid();
         block = block.next()) {
        const int separator = block.position() + block.length() - 1;
        if (separator >= position && separator < end && (!lineFeedRule_ || lineFeedRule_(block)))
            feeds.push_back(separator);
    }
    index_.replace(position, clippedRemoved, clippedAdded, feeds);
    queueWidthUpdate();
    update();
}

LineIndex LineNumberGutter::indexOf(const QTextDocument &document, const LineFeedRule &rule)
{
    std::vector<qint64> feeds;
    for (QTextBlock block = document.firstBlock(); block.isValid() && block.next().isValid();
         block = block.next()) {
        if (!rule || rule(block))
            feeds.push_back(block.position() + block.length() - 1);
    }
    LineIndex index;
    // One insertion into an empty index builds the whole of it, without copying the document's
    // text.
    index.replace(0, 0, document.characterCount() - 1, feeds);
    return index;
}

void LineNumberGutter::resync()
{
    index_ = editor_ ? indexOf(*editor_->document(), lineFeedRule_) : LineIndex();
    queueWidthUpdate();
    update();
}

// Takes an index built elsewhere and trusts it to match the current document and rule. The width
// is updated at once here, not queued.
void LineNumberGutter::setLineIndex(LineIndex index)
{
    index_ = std::move(index);
    updateWidth();
    update();
}

// Several edits before the next event-loop pass share one width update, and the resize does not
// run inside the edit's own notification.
void LineNumberGutter::queueWidthUpdate()
{
    if (widthQueued_)
        return;
    widthQueued_ = true;
    QMetaObject::invokeMethod(this, &LineNumberGutter::updateWidth, Qt::QueuedConnection);
}

void LineNumberGutter::updateWidth()
{
    widthQueued_ = false;
    // At least two digits are reserved, so the width first changes when the count goes from 99 to
    // 100 lines.
    const int digits = std::max(2, decimalDigits(index_.lineCount()));
    if (digits == digits_)
        return;
    digits_ = digits;
    const int width = widthForDigits(digits);
    setFixedWidth(width);
    emit widthChanged(width);
}

int LineNumberGutter::viewportTop() const
{
    // The two need not be siblings: compare through global coordinates.
    return mapFromGlobal(editor_->viewport()->mapToGlobal(QPoint(0, 0))).y();
}

void LineNumberGutter::redraw()
{
    update();
}

QList<LineNumberGutter::Label> LineNumberGutter::visibleLabels() const
{
    QList<Label> labels;
    if (!editor_)
        return labels;
    const QPlainTextEdit &editor = *editor_;
    const QWidget *viewport = editor.viewport();
    const qreal shift = viewportTop();
    const qreal bottom = viewport->height();
    // With a selection over several lines, its first line counts as current, wherever the caret
    // stands.
    const qint64 caretLine = index_.lineOf(editor.textCursor().selectionStart());
    const QPointF offset = EditorLayout::offset(editor);
    for (QTextBlock block = EditorLayout::firstVisible(editor); block.isValid();
         block = block.next()) {
        const QRectF geometry = EditorLayout::geometry(editor, block).translated(offset);
        // Blocks run downwards, so the first one below the viewport ends the walk and the cost
        // depends on what is visible, not on the document's length.
        if (geometry.top() > bottom)
            break;
        if (!block.isVisible())
            continue;
        const qint64 first = index_.lineOf(block.position());
        const QTextLayout *layout = block.layout();
        // Each line of the block's layout (a U+2028 breaks one) takes the next number.
        for (int k = 0; k < layout->lineCount(); ++k) {
            const QTextLine line = layout->lineAt(k);
            const qreal top = geometry.top() + line.y();
            // The first visible block can begin above the viewport; its lines that end there still
            // use up their numbers through k.
            if (top + line.height() < 0)
                continue;
            const qint64 number = first + k;
            // The baseline comes from the editor's line and is shifted into gutter coordinates, so
            // numbers sit level with the text even when the two fonts differ.
            labels.append(
                {number, top + line.ascent() + shift, number == caretLine, number == errorLine_});
        }
    }
    return labels;
}

QColor LineNumberGutter::backgroundColour() const
{
    return editor_ ? editor_->palette().color(QPalette::Base) : palette().color(QPalette::Base);
}

QColor LineNumberGutter::currentLineColour() const
{
    return editor_ ? editor_->palette().color(QPalette::Text) : palette().color(QPalette::Text);
}

QColor LineNumberGutter::otherLineColour() const
{
    return mix(currentLineColour(), backgroundColour(), 0.45);
}

QColor LineNumberGutter::separatorColour() const
{
    return mix(currentLineColour(), backgroundColour(), 0.15);
}

QColor LineNumberGutter::errorLineColour() const
{
    return errorColour(editor_ ? editor_->palette() : palette());
}

// Numbers start at 1, so a value such as 0 marks no line.
void LineNumberGutter::setErrorLine(qint64 line)
{
    if (line == errorLine_)
        return;
    errorLine_ = line;
    update();
}

void LineNumberGutter::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, backgroundColour());
    painter.fillRect(QRect(width() - 1, dirty.top(), 1, dirty.height()), separatorColour());
    const QFontMetricsF metrics(font());
    const QColor current = currentLineColour();
    const QColor other = otherLineColour();
    const QColor error = errorLineColour();
    for (const Label &label : visibleLabels()) {
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 to reach its true
        // edge.
        if (label.baseline - metrics.ascent() > dirty.bottom() + 1
            || label.baseline + metrics.descent() < dirty.top())
            continue;
        const QString number = QString::number(label.number);
        const qreal x = width() - rightMargin - metrics.horizontalAdvance(number);
        // The error colour wins over the current-line colour when both apply.
        painter.setPen(label.error ? error : label.current ? current : other);
        painter.drawText(QPointF(x, label.baseline), number);
        if (label.error)
            painter.fillRect(
                QRectF(0, label.baseline - metrics.ascent(), 3, metrics.height()), error);
    }
}

void LineNumberGutter::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // Same digit count, new digit width.
        digits_ = 0;
        // updateWidth() returns early on an unchanged digit count. Zero never equals a count of
        // two or more, so the width is measured again with the new font.
        updateWidth();
    }
    QWidget::changeEvent(event);
}

} // namespace corvid

/*
 * Draws one row of the JSON outline and turns clicks, hovers and edits on it into calls on the
 * tree editor. Painting, mouse hits, tool tips and field placement share the same two steps: fetch
 * the row behind the index, then compute the rectangles of its parts for the current font and edit
 * state, so a click lands on what was drawn. Text is flattened to one line before it is measured
 * or drawn. Row data and the open edit live in the model and the editor; the delegate keeps only
 * the callbacks and a pointer to the last kind menu.
 */
#include "tree/TreeRowView.h"

#include "document/JSONDocument.h"
#include "document/PaletteTone.h"
#include "tree/InlineField.h"
#include "tree/NodeMenu.h"
#include "tree/TreeRowsModel.h"

#include <jsoncore/JSONTree.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace corvid {

using jsoncore::NodeKind;
using jsoncore::TreeRow;

// The switch has no default, so a compiler can warn when a new kind has no badge. Null leaves the
// switch and takes the return at the end.
QString kindBadge(NodeKind kind)
{
    switch (kind) {
    case NodeKind::object:
        return QStringLiteral("{ }");
    case NodeKind::array:
        return QStringLiteral("[ ]");
    case NodeKind::string:
        return QStringLiteral("abc");
    case NodeKind::number:
        return QStringLiteral("123");
    case NodeKind::bool_:
        return QStringLiteral("0|1");
    case NodeKind::null:
        break;
    }
    return QStringLiteral("\u2205");
}

// Null leaves the switch and gets the grey at the end. The duplicate-key triangle borrows the
// bool_ orange from here, so changing that shade changes both.
QColor kindColor(NodeKind kind, const QPalette &palette)
{
    // The light shades are the darker, higher-contrast variants, so coloured text reads on
    // white; the dark shades are the brighter ones.
    const bool dark = isDark(palette);
    switch (kind) {
    case NodeKind::object: // purple
        return dark ? QColor(205, 125, 255) : QColor(137, 68, 171);
    case NodeKind::array: // indigo
        return dark ? QColor(125, 122, 255) : QColor(54, 52, 163);
    case NodeKind::string: // green
        return dark ? QColor(48, 209, 88) : QColor(36, 138, 61);
    case NodeKind::number: // blue
        return dark ? QColor(64, 156, 255) : QColor(0, 64, 221);
    case NodeKind::bool_: // orange
        return dark ? QColor(255, 159, 10) : QColor(201, 52, 0);
    case NodeKind::null:
        break;
    }
    return dark ? QColor(152, 152, 157) : QColor(108, 108, 112); // grey
}

// Blends each channel separately, so the result follows any palette. Black text on a white base
// gives 1 - 0.62 = 0.38 per channel; white on black gives 0.62.
QColor secondaryTextColor(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    // Two thirds of the way from the base to the text: quieter than text, still readable.
    return QColor::fromRgbF(base.redF() + (text.redF() - base.redF()) * 0.62f,
        base.greenF() + (text.greenF() - base.greenF()) * 0.62f,
        base.blueF() + (text.blueF() - base.blueF()) * 0.62f);
}

// The size is copied in the unit the body font was set in: Qt reports -1 for pixelSize() on a font
// sized in points, and for pointSizeF() on one sized in pixels. When the named family is not
// installed, the Monospace hint steers font matching towards another fixed-width face.
QFont monospacedFont(const QFont &body)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    if (body.pixelSize() > 0)
        font.setPixelSize(body.pixelSize());
    else
        font.setPointSizeF(body.pointSizeF());
    return font;
}

namespace {

// Three quarters of the body size, with a floor that keeps the badge legible. In pixels, 16 gives
// 12, while 10 gives 7 by integer division and is raised to 8; in points, 9 gives 6.75 and is
// raised to 7.
QFont badgeFont(const QFont &body)
{
    QFont font = monospacedFont(body);
    font.setBold(true);
    if (body.pixelSize() > 0)
        font.setPixelSize(std::max(8, body.pixelSize() * 3 / 4));
    else
        font.setPointSizeF(std::max(7.0, body.pointSizeF() * 0.75));
    return font;
}

// Replaces one character with one space and so keeps the length. Highlight offsets counted in the
// original text therefore still fit the flattened text.
QString singleLine(QString text)
{
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
            || c == u'\t')
            c = u' ';
    }
    return text;
}

// The label's text on one line. A key can be long; measuring and drawing a bounded prefix keeps
// a row's cost bounded.
QString labelLine(const TreeRow &row, const jsoncore::JSONTree *tree)
{
    constexpr qsizetype limit = 512;
    QString text = labelText(row, tree);
    // A key of 600 UTF-16 units becomes its first 512 plus the ellipsis. Cutting before singleLine
    // bounds that loop too.
    if (text.size() > limit)
        text = text.left(limit) + QStringLiteral("…");
    return singleLine(std::move(text));
}

// The path is built around the origin and points right. Translating to the centre of the frame
// first makes the quarter turn pivot there, so the chevron stays in place when it turns down.
void drawChevron(QPainter &painter, const QRect &frame, bool down, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QRectF(frame).center());
    if (down)
        painter.rotate(90);
    QPainterPath path;
    path.moveTo(-1.75, -3.5);
    path.lineTo(1.75, 0);
    path.lineTo(-1.75, 3.5);
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// Ignores the frame's width and height except for its vertical centre: the triangle is a fixed 14
// by 12 box from the frame's left edge, the same size that layout() reserves. The exclamation mark
// is a short line plus a point, which the round cap makes visible as a dot.
void drawWarning(QPainter &painter, const QRect &frame, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(frame.left(), frame.center().y() - 6.0, 14, 12);
    QPainterPath triangle;
    triangle.moveTo(box.center().x(), box.top());
    triangle.lineTo(box.right(), box.bottom());
    triangle.lineTo(box.left(), box.bottom());
    triangle.closeSubpath();
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(color);
    painter.drawPath(triangle);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    const double x = box.center().x();
    painter.drawLine(QPointF(x, box.top() + 4), QPointF(x, box.bottom() - 4));
    painter.drawPoint(QPointF(x, box.bottom() - 1.8));
    painter.restore();
}

} // namespace

// Layout, elision and painting all take the label font from here. If one of them used another
// font, the measured width would no longer match the drawn text.
QFont labelFont(const TreeRow &row, const QFont &body)
{
    QFont font = body;
    if (row.label.type() == TreeRow::Label::Case::key)
        font.setWeight(QFont::Medium);
    else if (row.label.type() == TreeRow::Label::Case::root)
        font.setItalic(true);
    return font;
}

// The editor is held by reference and must outlive the delegate.
TreeRowView::TreeRowView(TreeEditor &editor, QObject *parent)
    : QStyledItemDelegate(parent), editor_(editor)
{ }

// Falls back to a shared default row when the model is of another type or the index is invalid or
// past the end, so callers need no null check. Otherwise the reference comes from the model and
// points into the outline's rows; do not keep it across a change to the outline.
const TreeRow &TreeRowView::rowAt(const QModelIndex &index) const
{
    static const TreeRow none;
    const auto *model = qobject_cast<const TreeRowsModel *>(index.model());
    if (!model || !index.isValid() || index.row() >= model->rowCount())
        return none;
    return model->row(index.row());
}

// Narrows the editor's one open edit to this row, and answers nothing when the edit is elsewhere
// or names a field the row cannot have. Layout, painting and createEditor all rely on this answer,
// so they agree on whether a field is open.
std::optional<TreeEditor::Field> TreeRowView::editingOf(const TreeRow &row) const
{
    const auto editing = editor_.editing();
    if (!editing || editing->id != row.id)
        return std::nullopt;
    // A container has no value field; the root has no key field.
    if (editing->field == TreeEditor::Field::value && jsoncore::isContainer(row.kind))
        return std::nullopt;
    // Array elements are turned away here as well, since their label is an index and not a key.
    if (editing->field == TreeEditor::Field::key && row.label.type() != TreeRow::Label::Case::key)
        return std::nullopt;
    return editing->field;
}

// Places the parts by moving x from left to right, each part starting one spacing after the
// previous one. For a row at depth 2 in a rect starting at 0, x begins at 6 + 6 + 2 * 16 = 44 for
// the chevron, the badge follows at 44 + 12 + 6 = 62 and the label at 62 + 30 + 6 = 98.
TreeRowView::Layout TreeRowView::layout(const TreeRow &row, const QRect &rect, const QFont &font,
    std::optional<TreeEditor::Field> editing) const
{
    Layout parts;
    const int right = rect.right() - rowInset - spacing;
    const int middle = rect.center().y();
    // The depth is capped before the narrowing to int, so the product with the indent stays at
    // 2^24 at most and cannot overflow.
    int x = rect.left() + rowInset + spacing
        + int(std::min<std::int64_t>(row.depth, 1 << 20)) * indentPerDepth;

    if (jsoncore::isContainer(row.kind))
        parts.chevron = QRect(x, middle - chevronHeight / 2, chevronWidth, chevronHeight);
    // The chevron's width is skipped for scalars too, which keeps the badges of siblings in one
    // column.
    x += chevronWidth + spacing;

    const QFontMetrics badgeMetrics(badgeFont(font));
    const int badgeHeight = badgeMetrics.height() + 2;
    parts.badge = QRect(x, middle - badgeHeight / 2, badgeWidth, badgeHeight);
    x += badgeWidth + spacing;

    const QFontMetrics valueMetrics(monospacedFont(font));
    const QString value = singleLine(valueText(row, editor_.currentTree()));
    const int valueWidth = valueMetrics.horizontalAdvance(value);
    const int warning = row.isDuplicateKey ? warningWidth + spacing : 0;

    if (editing == TreeEditor::Field::key) {
        // The key field gets what is left once the warning and the whole value have their space. A
        // long value can make the room negative; the clamp then yields the minimum width, and the
        // value is squeezed instead.
        const int room = right - x - warning - spacing - valueWidth;
        const int width
            = std::clamp(room, InlineField::minimumFieldWidth, InlineField::maximumFieldWidth);
        parts.field = QRect(x, rect.top() + 1, width, rect.height() - 2);
        parts.label = parts.field;
    } else {
        // The exact advance of the drawn text, rounded up: the integer advance is rounded to
        // nearest, and eliding against it cuts most keys by a character.
        const QFontMetricsF labelMetrics(labelFont(row, font));
        const int natural
            = int(std::ceil(labelMetrics.horizontalAdvance(labelLine(row, editor_.currentTree()))));
        // A label may take the whole remaining width, leaving nothing for the value. In a very
        // narrow or deeply indented row right - x is negative, and the inner max turns that into
        // an empty label.
        const int width = std::min(natural, std::max(0, right - x));
        parts.label = QRect(x, rect.top(), width, rect.height());
    }
    // QRect::right() is left + width - 1, so the + 1 gives the first free pixel before the gap is
    // added.
    x = parts.label.right() + 1 + spacing;

    if (row.isDuplicateKey) {
        parts.warning = QRect(x, middle - 6, warningWidth, 12);
        x += warningWidth + spacing;
    }

    if (editing == TreeEditor::Field::value) {
        // The minimum width holds here as well, so in a narrow row the field may reach past the
        // right inset.
        const int width
            = std::clamp(right - x, InlineField::minimumFieldWidth, InlineField::maximumFieldWidth);
        parts.field = QRect(x, rect.top() + 1, width, rect.height() - 2);
        parts.value = parts.field;
    } else {
        // Both ends are inclusive, hence the + 1. A width of 0 tells paint() to leave the value
        // out.
        parts.value = QRect(x, rect.top(), std::max(0, right - x + 1), rect.height());
    }
    return parts;
}

// Paints from back to front: row background, marker tint and stripe, violation bar, then the
// parts, with the find highlights drawn just before the text they sit behind. The part being
// edited is not drawn, since the inline field covers its place. The save and restore pair keeps
// pens, fonts and render hints from leaking into the next row.
void TreeRowView::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TreeRow &row = rowAt(index);
    const QPalette &palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const auto editing = editingOf(row);
    const Layout parts = layout(row, option.rect, option.font, editing);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half pixel at top and bottom leaves a thin gap between the rounded backgrounds of
    // neighbouring rows.
    const QRectF background = QRectF(option.rect).adjusted(rowInset, 0.5, -rowInset, -0.5);
    if (selected) {
        const bool active = option.state & QStyle::State_Active;
        QColor highlight
            = palette.color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(highlight);
        painter->drawRoundedRect(background, 5, 5);
    } else if (option.features & QStyleOptionViewItem::Alternate) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.color(QPalette::AlternateBase));
        painter->drawRoundedRect(background, 5, 5);
    }
    if (marker_ && marker_(row.id)) {
        QColor accent = palette.color(QPalette::Highlight);
        // On a selected row the tint is skipped, as it would use the same Highlight role as the
        // selection, and the stripe switches to the highlighted text colour to stand out.
        if (!selected) {
            accent.setAlphaF(0.16f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            painter->drawRoundedRect(background, 5, 5);
            accent.setAlphaF(1.0f);
        } else {
            accent = palette.color(QPalette::HighlightedText);
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawRoundedRect(
            QRectF(background.left() + 2, background.top() + 3, 3, background.height() - 6), 1.5,
            1.5);
    }

    if (violations_ && !violations_(row.id).isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(errorColour(palette, QPalette::Base));
        painter->drawRoundedRect(QRectF(violationRect(option.rect)), 1.5, 1.5);
    }

    // On the selection colour every part is drawn in the highlighted text colour.
    const QColor onSelection = palette.color(QPalette::HighlightedText);
    const QColor secondary = selected ? onSelection : secondaryTextColor(palette);
    const QColor kind = selected ? onSelection : kindColor(row.kind, palette);

    if (!parts.chevron.isNull())
        drawChevron(*painter, parts.chevron, row.isExpanded, secondary);

    QColor fill = kind;
    fill.setAlphaF(selected ? 0.22f : 0.12f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(parts.badge), 4, 4);
    painter->setFont(badgeFont(option.font));
    painter->setPen(kind);
    painter->drawText(parts.badge, Qt::AlignCenter, kindBadge(row.kind));

    const std::vector<Highlight> marks
        = highlighter_ ? highlighter_(row.id) : std::vector<Highlight> {};
    // Behind the text: the part of [begin, end) that is drawn of `shown`, which starts at `rect`.
    auto mark
        = [&](bool inKey, const QString &shown, const QRect &rect, const QFont &font, int offset) {
              const QFontMetricsF metrics(font);
              for (const Highlight &h : marks) {
                  // Matches that start beyond the visible, elided text are skipped. The offset
                  // accounts for characters drawn before the real text, such as an opening quote.
                  if (h.inKey != inKey || h.begin + offset >= shown.size())
                      continue;
                  const int begin = h.begin + offset;
                  // A match that continues past the cut is shortened to the shown text, so its box
                  // also covers the ellipsis. The left edge and the width come from measuring the
                  // text before the match and the match itself, which is why the font must be the
                  // one used for drawing.
                  const int end = std::min<int>(h.end + offset, int(shown.size()));
                  const qreal left = rect.left() + metrics.horizontalAdvance(shown.left(begin));
                  const qreal width = metrics.horizontalAdvance(shown.mid(begin, end - begin));
                  QRectF box(left, rect.top() + 2, width, rect.height() - 4);
                  box = box.intersected(QRectF(rect));
                  painter->setPen(Qt::NoPen);
                  painter->setBrush(
                      h.current ? QColor(0xF5, 0xA6, 0x23, 0xC0) : QColor(0xFF, 0xE0, 0x66, 0x90));
                  painter->drawRoundedRect(box, 2, 2);
              }
          };

    if (editing != TreeEditor::Field::key) {
        const QFont font = labelFont(row, option.font);
        // The marks are measured on the same elided string that is drawn below; measuring the full
        // key could place boxes beyond the cut.
        if (!marks.empty() && row.label.type() == TreeRow::Label::Case::key)
            mark(true, shownLabel(row, parts.label.width(), option.font), parts.label, font, 0);
        painter->setFont(font);
        const bool isKey = row.label.type() == TreeRow::Label::Case::key;
        painter->setPen(selected ? onSelection : isKey ? palette.color(QPalette::Text) : secondary);
        painter->drawText(parts.label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            shownLabel(row, parts.label.width(), option.font));
    }

    if (row.isDuplicateKey)
        drawWarning(
            *painter, parts.warning, selected ? onSelection : kindColor(NodeKind::bool_, palette));

    if (editing != TreeEditor::Field::value && parts.value.width() > 0) {
        const bool container = jsoncore::isContainer(row.kind);
        const QFont font = container ? option.font : monospacedFont(option.font);
        painter->setFont(font);
        const QString value = QFontMetrics(font).elidedText(
            singleLine(valueText(row, editor_.currentTree())), Qt::ElideRight, parts.value.width());
        // A string is drawn with its quotes but its highlights are counted without them, so they
        // move by one: [0, 2) in abc becomes [1, 3) in "abc" and covers ab. Container summaries
        // are not node text and get no marks.
        if (!marks.empty() && !container)
            mark(false, value, parts.value, font, row.kind == NodeKind::string ? 1 : 0);
        painter->setPen(container ? secondary : kind);
        painter->drawText(
            parts.value, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, value);
    }
    painter->restore();
}

// Lies in the 6 px margin outside the rounded background, so it does not collide with the marker's
// stripe, which starts 8 px from the row's left edge. The max keeps the height from going negative
// in a very low row.
QRect TreeRowView::violationRect(const QRect &rowRect)
{
    return QRect(rowRect.left() + 1, rowRect.top() + 3, 3, std::max(0, rowRect.height() - 6));
}

QSize TreeRowView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int text = std::max(
        QFontMetrics(option.font).height(), QFontMetrics(monospacedFont(option.font)).height());
    // Rows of at least 24 pixels at the normal size, scaled with a zoomed view's font.
    const int normal = std::max(1, QFontMetrics(QApplication::font()).height());
    // Multiplying before dividing keeps the integer scaling accurate. With an application font 16
    // px high and a view font of 24, the second term is 24 * 24 / 16 = 36, which beats 24 + 8 = 32
    // if the monospaced font is no taller. The floor of 1 on normal prevents a division by zero.
    return QSize(200, std::max(text + 8, 24 * QFontMetrics(option.font).height() / normal));
}

// Builds the field for whatever editingOf() reports and returns null when this row has no open
// edit, in which case the view opens no widget. The view owns the returned field through its
// parent.
QWidget *TreeRowView::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const TreeRow &row = rowAt(index);
    const auto field = editingOf(row);
    if (!field)
        return nullptr;
    // The node and field are copied here because the callbacks run later, when the row reference
    // may be stale and the editor may have moved on to another edit. A commit thus still names the
    // edit it belongs to.
    const TreeEditor::Editing editing {row.id, *field};
    const jsoncore::JSONTree *tree = editor_.currentTree();
    TreeEditor *editor = &editor_;

    InlineField *inlineField = nullptr;
    if (*field == TreeEditor::Field::key) {
        const QString key = tree ? QString::fromUtf8(tree->key(row.id)) : QString();
        inlineField = new InlineField(std::nullopt, key, parent);
        const NodeKind kind = row.kind;
        // Tab moves on from the key to the value only for these kinds; containers and null get no
        // Tab handler.
        if (kind == NodeKind::string || kind == NodeKind::number || kind == NodeKind::bool_) {
            inlineField->setOnTab([editor = QPointer<TreeEditor>(editor)] {
                if (editor)
                    editor->edit(TreeEditor::Field::value);
            });
        }
    } else {
        // The full scalar, not the row's shortened preview.
        const QString value = tree ? QString::fromUtf8(tree->scalar(row.id)) : QString();
        inlineField = new InlineField(row.kind, value, parent);
    }
    inlineField->setFont(monospacedFont(parent->font()));
    // The QPointer becomes null if the editor is destroyed while the field is still alive, and the
    // callbacks then do nothing.
    inlineField->setOnCommit([editor = QPointer<TreeEditor>(editor), editing](const QString &text) {
        if (editor)
            editor->commit(text, editing);
    });
    // Only this field's own edit is closed: a field that finishes because another one opened
    // must not close the new one.
    inlineField->setOnCancel([editor = QPointer<TreeEditor>(editor), editing] {
        if (editor && editor->editing() == editing)
            editor->setEditing(std::nullopt);
    });
    return inlineField;
}

void TreeRowView::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TreeRow &row = rowAt(index);
    const Layout parts = layout(row, option.rect, option.font, editingOf(row));
    // There is no field rectangle once the edit has closed, so a widget still waiting to be
    // removed keeps its last geometry.
    if (parts.field.isNull())
        return;
    QRect geometry = parts.field;
    // The field may need more height than the row offers; it then grows downwards from the same
    // top edge.
    if (auto *field = qobject_cast<InlineField *>(editor))
        geometry.setHeight(std::max(geometry.height(), field->preferredHeight()));
    editor->setGeometry(geometry);
}

// Applies two cuts in turn: labelLine() bounds the length of the text, then the elision fits it to
// the pixel width.
QString TreeRowView::shownLabel(const TreeRow &row, int width, const QFont &body) const
{
    return QFontMetricsF(labelFont(row, body))
        .elidedText(labelLine(row, editor_.currentTree()), Qt::ElideRight, width);
}

// The menu deletes itself when it closes, so callers must not keep a plain pointer to it. Passing
// the editor as the connection's context drops the connection if the editor is destroyed first,
// which keeps the captured raw pointer from being used afterwards.
QMenu *TreeRowView::kindMenu(jsoncore::NodeID node, NodeKind current, QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (NodeKind kind : jsoncore::allKinds) {
        QAction *action = menu->addAction(kindMenuText(kind));
        action->setEnabled(kind != current);
        connect(action, &QAction::triggered, &editor_,
            [editor = &editor_, node, kind] { editor->changeType(node, kind); });
    }
    return menu;
}

// The QPointer clears itself when the menu is deleted on closing, so this returns null from then
// on.
QMenu *TreeRowView::openKindMenu() const
{
    return openKindMenu_;
}

bool TreeRowView::editorEvent(QEvent *event, QAbstractItemModel *model,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The second click of a fast pair arrives as a double click instead of a press. Handling both
    // lets quick clicks on a chevron toggle it each time.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Returning false leaves the click to the view, which goes on with its normal handling such as
    // selection; true marks it as consumed.
    if (mouse->button() != Qt::LeftButton)
        return false;
    const TreeRow &row = rowAt(index);
    const Layout parts = layout(row, option.rect, option.font, editingOf(row));
    const QPoint position = mouse->position().toPoint();
    if (parts.chevron.contains(position)) {
        editor_.toggle(row.id, mouse->modifiers() & Qt::AltModifier);
        return true;
    }
    if (parts.badge.contains(position)) {
        auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        QWidget *viewport = view ? view->viewport() : nullptr;
        // Without an item view there is no viewport to own the menu or to map the badge's position
        // to the screen.
        if (!viewport)
            return false;
        QMenu *menu = kindMenu(row.id, row.kind, viewport);
        openKindMenu_ = menu;
        // popup() returns at once, unlike exec(), so the view's event handling is not held up
        // while the menu is open.
        menu->popup(viewport->mapToGlobal(parts.badge.bottomLeft() + QPoint(0, 2)));
        return true;
    }
    return false;
}

// Picks one tip in order of precedence: the badge, then the duplicate-key warning, then the row's
// violations. The chosen area goes to QToolTip, which hides the tip when the mouse leaves that
// rectangle, so moving from the badge to the rest of the row can bring up another tip.
bool TreeRowView::helpEvent(QHelpEvent *event, QAbstractItemView *view,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !view)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const TreeRow &row = rowAt(index);
    const Layout parts = layout(row, option.rect, option.font, editingOf(row));
    QString tip;
    QRect area;
    if (parts.badge.contains(event->pos())) {
        tip = QCoreApplication::translate("TreeRowView", "%1 · clic para cambiar el tipo")
                  .arg(localizedName(row.kind));
        area = parts.badge;
    } else if (row.isDuplicateKey && parts.warning.contains(event->pos())) {
        tip = QCoreApplication::translate("TreeRowView", "Clave duplicada");
        area = parts.warning;
    }
    // Reached only when no part under the mouse supplied a tip. An empty list joins to an empty
    // string and ends in the branch below.
    if (tip.isEmpty() && violations_) {
        tip = violations_(row.id).join(QLatin1Char('\n'));
        area = option.rect;
    }
    if (tip.isEmpty()) {
        // Hides a tip left over from another part or row, which could otherwise stay up over a
        // place that has none.
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), tip, view->viewport(), area);
    return true;
}

} // namespace corvid

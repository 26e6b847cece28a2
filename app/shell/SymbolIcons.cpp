/*
 * Paints each symbol from shapes and text in code. symbolPixmap() prepares a transparent pixmap
 * and has drawSymbol() paint on it; symbolIcon() gathers four such pixmaps, two sizes in two
 * palette colours, while applicationIcon() paints its own shapes in a 64-unit space. Nothing is
 * cached and the colours are baked into the pixels, so an icon has to be built again after a
 * palette change. QPixmap needs the application object to exist before any of these is called.
 */
#include "SymbolIcons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <cmath>

namespace corvid {

namespace {

constexpr int side = 32; // line symbols are drawn on a 32 × 32 grid, scaled to the size

// Decides which coordinates drawSymbol() uses. A badge left out here would be scaled twice: at
// size 64 its 63-unit box would be doubled and run off the pixmap.
bool isBadge(Symbol symbol)
{
    return symbol == Symbol::valid || symbol == Symbol::invalid || symbol == Symbol::unvalidated;
}

// Line symbols are strokes in `colour`; badges are shapes filled with it and marked in white,
// drawn at their size so the marks' widths follow it.
void drawSymbol(QPainter &p, Symbol symbol, const QColor &colour, int size)
{
    p.setRenderHint(QPainter::Antialiasing);
    if (!isBadge(symbol)) {
        // The cast keeps the division fractional: size 16 gives 0.5, where integers would give 0.
        // The pen scales too, so at size 64 its 2.4 units become 4.8.
        p.scale(size / qreal(side), size / qreal(side));
        p.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
    }
    // The half-unit inset keeps the smoothed edge inside the pixmap: size 14 gives a box from 0.5
    // to 13.5, centre 7 and radius 6.5.
    const QRectF box(0.5, 0.5, size - 1.0, size - 1.0);
    const QPointF c = box.center();
    const qreal r = box.width() / 2;
    const QPen mark(Qt::white, size / 7.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (symbol) {
    case Symbol::treeMode: // list.bullet.indent: bullets and lines at two depths
        for (int row = 0; row < 4; ++row) {
            const int indent = (row == 1 || row == 2) ? 8 : 0;
            const qreal y = 6 + row * 6.5;
            p.drawEllipse(QPointF(4 + indent, y), 1.6, 1.6);
            p.drawLine(QPointF(9 + indent, y), QPointF(29, y));
        }
        break;
    case Symbol::textMode: { // curlybraces
        // The pixel size counts grid units here, so the braces grow with the painter's scale; a
        // point size would also depend on the screen's resolution.
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(24);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QStringLiteral("{}"));
        break;
    }
    case Symbol::beautify: // text.alignleft
        for (int row = 0; row < 4; ++row) {
            const qreal y = 7 + row * 6;
            p.drawLine(QPointF(4, y), QPointF(row % 2 ? 20 : 28, y));
        }
        break;
    case Symbol::compact: { // arrow.down.right.and.arrow.up.left: two arrows meeting
        p.drawLine(QPointF(5, 5), QPointF(14, 14));
        // The middle point of each arrowhead is its shaft's tip; the tips stop at 14 and 18,
        // leaving a gap between the arrows.
        p.drawPolyline(QPolygonF({QPointF(8, 14), QPointF(14, 14), QPointF(14, 8)}));
        p.drawLine(QPointF(27, 27), QPointF(18, 18));
        p.drawPolyline(QPolygonF({QPointF(24, 18), QPointF(18, 18), QPointF(18, 24)}));
        break;
    }
    case Symbol::exportDocument: // square.and.arrow.up
        p.drawPolyline(QPolygonF({QPointF(11, 13), QPointF(6, 13), QPointF(6, 29), QPointF(26, 29),
            QPointF(26, 13), QPointF(21, 13)}));
        p.drawLine(QPointF(16, 3), QPointF(16, 20));
        p.drawPolyline(QPolygonF({QPointF(11, 8), QPointF(16, 3), QPointF(21, 8)}));
        break;
    case Symbol::valid: {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(box);
        p.setPen(mark);
        p.setBrush(Qt::NoBrush);
        // y grows downwards, so the middle point, at +0.38 r, is the tick's lowest.
        QPainterPath path(QPointF(c.x() - r * 0.45, c.y() + r * 0.02));
        path.lineTo(c.x() - r * 0.1, c.y() + r * 0.38);
        path.lineTo(c.x() + r * 0.48, c.y() - r * 0.35);
        p.drawPath(path);
        break;
    }
    case Symbol::invalid: {
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // Starting at 22.5° instead of 0° gives the octagon flat sides at the top, bottom,
            // left and right.
            const qreal angle = M_PI / 8 + i * M_PI / 4;
            octagon << QPointF(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(octagon);
        p.setPen(mark);
        const qreal d = r * 0.36;
        p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        p.drawLine(QPointF(c.x() + d, c.y() - d), QPointF(c.x() - d, c.y() + d));
        break;
    }
    case Symbol::unvalidated: {
        QPen pen(colour, size / 9.0);
        // Dash lengths count in pen widths: at size 18 the pen is 2 wide, so dash and gap are 4
        // each before the caps.
        pen.setDashPattern({2.0, 2.0});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The inset exceeds half the pen's width (1.5 against 1 at size 18), so the stroke stays
        // inside the box.
        p.drawEllipse(box.adjusted(size / 12.0, size / 12.0, -size / 12.0, -size / 12.0));
        break;
    }
    }
}

} // namespace

QPixmap symbolPixmap(Symbol symbol, const QColor &colour, int size, qreal ratio)
{
    // Size 14 at ratio 1.5 makes 21 device pixels; with the ratio set before painting starts,
    // drawSymbol() still works in 14 units.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    drawSymbol(p, symbol, colour, size);
    return pixmap;
}

QIcon symbolIcon(Symbol symbol, const QPalette &palette)
{
    QIcon icon;
    // Pixmaps of one and two pixels per grid unit, each at a ratio of 1, as QIcon picks them
    // by pixel size.
    for (int scale : {1, 2}) {
        icon.addPixmap(symbolPixmap(symbol, palette.color(QPalette::Active, QPalette::ButtonText),
                           side * scale, 1.0),
            QIcon::Normal);
        // With a disabled pixmap of its own, the icon shows the palette's colour instead of one Qt
        // derives from the normal pixmap.
        icon.addPixmap(symbolPixmap(symbol, palette.color(QPalette::Disabled, QPalette::ButtonText),
                           side * scale, 1.0),
            QIcon::Disabled);
    }
    return icon;
}

QIcon applicationIcon()
{
    QIcon icon;
    // Each size is painted afresh, not resampled: the scale runs from 0.25 at 16 to 4 at 256.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 64.0, size / 64.0);
        // A page with a folded corner, in the icon's teal, and white braces on it.
        QPainterPath page;
        page.moveTo(12, 4);
        page.lineTo(40, 4);
        page.lineTo(54, 18);
        page.lineTo(54, 58);
        page.quadTo(54, 60, 52, 60);
        page.lineTo(12, 60);
        page.quadTo(10, 60, 10, 58);
        page.lineTo(10, 6);
        page.quadTo(10, 4, 12, 4);
        p.fillPath(page, QColor(0x1f, 0x7a, 0x8c));
        QPainterPath fold;
        // This triangle shares its slanted edge, (40, 4) to (54, 18), with the page's cut corner,
        // and goes on top of the page.
        fold.moveTo(40, 4);
        fold.lineTo(40, 18);
        fold.lineTo(54, 18);
        fold.closeSubpath();
        p.fillPath(fold, QColor(0x8f, 0xd3, 0xdf));
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(26);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(10, 18, 44, 36), Qt::AlignCenter, QStringLiteral("{ }"));
        // Painting ends before the icon takes the pixmap.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace corvid

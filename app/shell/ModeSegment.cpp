/*
 * Paints a checkable tool button flat, in colours computed from the palette, and leaves only the
 * label and the focus frame to the style. selectedFill settles the checked background against the
 * button colour, selectedText then picks a text colour against that fill, and paintEvent uses
 * both. The symbol is kept because its icon depends on the palette and is made anew when colours
 * change.
 */
#include "ModeSegment.h"

#include "document/PaletteTone.h"

#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

namespace corvid {

namespace {

constexpr double leastStateContrast = 3.0;
constexpr double leastTextContrast = 4.5;

QColor withLightness(const QColor &colour, double lightness)
{
    return QColor::fromHslF(colour.hslHueF(), colour.hslSaturationF(), lightness).toRgb();
}

} // namespace

ModeSegment::ModeSegment(const QString &text, Symbol symbol, QWidget *parent)
    : QToolButton(parent), symbol_(symbol)
{
    setText(text);
    setIcon(symbolIcon(symbol, palette()));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setCheckable(true);
    setAttribute(Qt::WA_Hover); // the unchecked segment answers the pointer
}

QColor ModeSegment::selectedFill(const QPalette &palette)
{
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor button = palette.color(QPalette::Active, QPalette::Button);
    if (contrastRatio(highlight, button) >= leastStateContrast)
        return highlight;
    // Away from the button first: lighter on a dark button, darker on a light one.
    const double start = highlight.lightnessF();
    const bool lighterFirst = isDark(palette, QPalette::Button);
    QColor best = highlight;
    // Walks the lightness in steps of 0.01 towards one end and returns the first candidate that
    // reaches the ratio. From 0.40 on a dark button it tries 0.41, 0.42 and so on up to white;
    // only if that fails does it go from 0.40 down to black.
    for (const bool lighter : {lighterFirst, !lighterFirst}) {
        for (double lightness = start; lighter ? lightness <= 1.0 : lightness >= 0.0;
             lightness += lighter ? 0.01 : -0.01) {
            const QColor candidate = withLightness(highlight, std::clamp(lightness, 0.0, 1.0));
            if (contrastRatio(candidate, button) >= leastStateContrast)
                return candidate;
            // Remembers the strongest contrast met in both directions, for when neither reaches
            // the ratio.
            if (contrastRatio(candidate, button) > contrastRatio(best, button))
                best = candidate;
        }
    }
    return best; // a mid-grey button: as far as any colour gets
}

QColor ModeSegment::selectedText(const QPalette &palette)
{
    const QColor fill = selectedFill(palette);
    const QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
    if (contrastRatio(text, fill) >= leastTextContrast)
        return text;
    const QColor black(Qt::black), white(Qt::white);
    return contrastRatio(black, fill) >= contrastRatio(white, fill) ? black : white;
}

void ModeSegment::paintEvent(QPaintEvent *)
{
    // Both states drawn here, flat: a style's gradient would move the unchecked colour away
    // from the one the checked fill was chosen against.
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QPalette &colours = palette();
    const QColor button = colours.color(QPalette::Active, QPalette::Button);
    QColor fill = isChecked() ? selectedFill(colours) : button;
    QColor text = isChecked() ? selectedText(colours)
                              : colours.color(QPalette::Active, QPalette::ButtonText);
    // The hover tint is 15 % highlight over the button colour: channels of 0.20 and 0.80 give 0.17
    // + 0.12 = 0.29. A checked segment keeps its fill under the pointer.
    if (!isChecked() && underMouse() && isEnabled()) {
        const QColor highlight = colours.color(QPalette::Active, QPalette::Highlight);
        fill = QColor::fromRgbF(button.redF() * 0.85 + highlight.redF() * 0.15,
            button.greenF() * 0.85 + highlight.greenF() * 0.15,
            button.blueF() * 0.85 + highlight.blueF() * 0.15);
    }
    if (!isEnabled()) {
        fill.setAlphaF(0.5);
        text = colours.color(QPalette::Disabled, QPalette::ButtonText);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colours.color(QPalette::Active, QPalette::Mid), 1));
    painter.setBrush(fill);
    // Half a pixel inwards, the 1-wide outline is centred on pixels; on the edge itself,
    // antialiasing would smear it and the widget would clip half.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);

    QPalette shown = colours;
    for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
        shown.setColor(QPalette::Active, role, text);
    option.palette = shown;
    // The icon set on the button was made from the widget's own palette; this one takes the text
    // colour chosen above.
    option.icon = symbolIcon(symbol_, shown);
    // With these flags a style could shift or shade the label as for a pressed, checked or hovered
    // button.
    option.state &= ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_MouseOver);
    painter.drawControl(QStyle::CE_ToolButtonLabel, option);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        focus.backgroundColor = fill;
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void ModeSegment::changeEvent(QEvent *event)
{
    // An icon already made does not follow the palette, so it is replaced here.
    if (event->type() == QEvent::PaletteChange)
        setIcon(symbolIcon(symbol_, palette()));
    QToolButton::changeEvent(event);
}

} // namespace corvid

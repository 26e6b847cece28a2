#include "text/TextStyle.h"

#include "document/PaletteTone.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvid {

namespace {

constexpr double minimumContrast = 4.5; // WCAG AA for body text

QColor mix(const QColor &from, const QColor &to, double amount)
{
    const auto channel
        = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
        channel(from.blue(), to.blue()));
}

QColor awayFrom(const QColor &background)
{
    return contrastRatio(background, Qt::black) > contrastRatio(background, Qt::white)
        ? QColor(Qt::black)
        : QColor(Qt::white);
}

// Moves a colour away from the background until it reads well on it, so the hues tuned for
// the usual light and dark palettes stay legible on any other.
QColor readable(QColor colour, const QColor &background)
{
    const QColor away = awayFrom(background);
    for (int step = 0; step < 20 && contrastRatio(colour, background) < minimumContrast; ++step)
        colour = mix(colour, away, 0.1);
    return colour;
}

// Secondary to the text: towards the background when that stays readable, else further from
// it, as on palettes whose text already has little contrast.
QColor punctuationColour(const QColor &text, const QColor &background)
{
    const QColor dimmer = mix(text, background, 0.28);
    return contrastRatio(dimmer, background) >= minimumContrast
        ? dimmer
        : mix(text, awayFrom(background), 0.45);
}

// Null is a grey, as the text and the punctuation may be: of a few greys of different tints,
// the one that looks furthest from both.
QColor nullColour(bool dark, const QColor &text, const QColor &background)
{
    const std::array lightGreys
        = {QColor(0x68, 0x75, 0x90), QColor(0x73, 0x73, 0x73), QColor(0x7d, 0x6e, 0x60)};
    const std::array darkGreys
        = {QColor(0x8a, 0x93, 0xa6), QColor(0x8c, 0x8c, 0x8c), QColor(0xa6, 0x94, 0x84)};
    const QColor punctuation = punctuationColour(text, background);
    QColor best;
    double bestDistance = -1;
    for (const QColor &grey : dark ? darkGreys : lightGreys) {
        const QColor candidate = readable(grey, background);
        const double distance
            = std::min(colourDifference(candidate, text), colourDifference(candidate, punctuation));
        if (distance > bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

const QFont &textFont()
{
    // Leaked on purpose: a static QFont would be destroyed after the application's font cache.
    static const QFont *const shared = [] {
        auto *font = new QFont(QStringLiteral("DejaVu Sans Mono"), 13, QFont::Normal);
        font->setStyleHint(QFont::Monospace);
        font->setFixedPitch(true);
        return font;
    }();
    return *shared;
}

QColor tokenColour(TokenKind kind, const QPalette &palette)
{
    const QColor text = palette.color(QPalette::Text);
    const QColor background = palette.color(QPalette::Base);
    const bool dark = isDark(palette); // the view draws on Base
    QColor hue;
    switch (kind) {
    case TokenKind::base:
        return text;
    case TokenKind::punctuation:
        return punctuationColour(text, background);
    case TokenKind::key:
        hue = dark ? QColor(0xc7, 0x92, 0xf5) : QColor(0x8b, 0x3f, 0xc7);
        break;
    case TokenKind::string:
        hue = dark ? QColor(0x72, 0xc9, 0x85) : QColor(0x1d, 0x7a, 0x35);
        break;
    case TokenKind::number:
        hue = dark ? QColor(0x6c, 0xb0, 0xff) : QColor(0x1f, 0x5f, 0xd1);
        break;
    case TokenKind::boolean:
        hue = dark ? QColor(0xf5, 0xa4, 0x54) : QColor(0xb3, 0x53, 0x00);
        break;
    case TokenKind::null:
        return nullColour(dark, text, background);
    }
    return readable(hue, background);
}

} // namespace corvid

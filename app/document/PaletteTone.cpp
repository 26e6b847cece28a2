/*
 * Judges colours for a theme: isDark compares the lightness of a background with that of its text,
 * and errorColour picks one of two reds from the answer. The two measures first turn sRGB channels
 * into linear light, because their weighted sums hold only there.
 */
#include "PaletteTone.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvid {

namespace {

// An sRGB channel in [0, 1] as linear light.
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

std::array<double, 3> lab(const QColor &c)
{
    const double r = linear(c.redF()), g = linear(c.greenF()), b = linear(c.blueF());
    // White gives about 1 on each axis, so L is about 100 and a and b are near 0; black gives
    // 16/116, so L is 0.
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    const double x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
    const double y = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
    const double z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
    return {116 * y - 16, 500 * (x - y), 200 * (y - z)};
}

} // namespace

bool isDark(const QPalette &palette, QPalette::ColorRole background)
{
    // Every role other than Window and Button, AlternateBase included, is paired with Text.
    const QPalette::ColorRole foreground = background == QPalette::Window ? QPalette::WindowText
        : background == QPalette::Button                                  ? QPalette::ButtonText
                                                                          : QPalette::Text;
    const int back = palette.color(background).lightness();
    const int text = palette.color(foreground).lightness();
    // Text as light as its background tells nothing; then the background's own lightness does.
    return text == back ? back < 128 : text > back;
}

QColor errorColour(const QPalette &palette, QPalette::ColorRole background)
{
    return isDark(palette, background) ? QColor(0xff, 0x6b, 0x61) : QColor(0xc5, 0x22, 0x1f);
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b); // minmax of temporaries would dangle
    const auto [dark, light] = std::minmax(la, lb);
    // Black and white give 1.05 / 0.05 = 21; the added 0.05 also keeps the divisor above zero.
    return (light + 0.05) / (dark + 0.05);
}

double colourDifference(const QColor &a, const QColor &b)
{
    const auto p = lab(a), q = lab(b);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

} // namespace corvid

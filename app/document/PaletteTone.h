// PaletteTone: whether a palette is dark where our own colours are drawn, one rule for every
// layer that picks colours of its own (the tree's kinds, the syntax colours, the status bar's
// verdict), so that they agree about a theme; and the two measures those colours are chosen by.
//
//   const bool dark = isDark(palette);                    // on a view's background (Base)
//   const bool dark = isDark(palette, QPalette::Window);  // on a bar's background
//
// A background is dark when the theme's text on it is lighter than it. Our colours stand in
// for that text, so they take the side the theme chose for it; a fixed threshold on the
// background alone picks the wrong side for mid-grey backgrounds. The role matters: a theme
// may pair a dark window with light fields, and a view draws on Base, a bar on Window.
#pragma once

#include <QColor>
#include <QPalette>

namespace corvid {

// `background` is Base, AlternateBase, Window or Button; it is compared with the text role
// drawn on it (Text, WindowText or ButtonText).
bool isDark(const QPalette &palette, QPalette::ColorRole background = QPalette::Base);

// WCAG's contrast ratio, from 1 (the same luminance) to 21 (black on white): how readable one
// colour is on the other. 4.5 is the least for body text.
double contrastRatio(const QColor &a, const QColor &b);

// The red that says "error" (the status bar's invalid verdict, the parse error's mark in the
// text), readable on `background` light or dark: at least 4.5 : 1 on the usual white and
// near-black.
QColor errorColour(const QPalette &palette, QPalette::ColorRole background = QPalette::Base);

// CIE76 difference in L*a*b*: how far apart two colours look (about 2.3 is just noticeable).
double colourDifference(const QColor &a, const QColor &b);

} // namespace corvid

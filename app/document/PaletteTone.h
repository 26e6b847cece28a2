// PaletteTone: whether a palette is dark where our own colours are drawn, one rule for every
// layer that picks colours of its own (the tree's kinds, the syntax colours, the status bar's
// verdict), so that they agree about a theme.
//
//   const bool dark = isDark(palette);                    // on a view's background (Base)
//   const bool dark = isDark(palette, QPalette::Window);  // on a bar's background
//
// A background is dark when the theme's text on it is lighter than it. Our colours stand in
// for that text, so they take the side the theme chose for it; a fixed threshold on the
// background alone picks the wrong side for mid-grey backgrounds. The role matters: a theme
// may pair a dark window with light fields, and a view draws on Base, a bar on Window.
#pragma once

#include <QPalette>

namespace corvid {

// `background` is Base, AlternateBase, Window or Button; it is compared with the text role
// drawn on it (Text, WindowText or ButtonText).
bool isDark(const QPalette &palette, QPalette::ColorRole background = QPalette::Base);

} // namespace corvid

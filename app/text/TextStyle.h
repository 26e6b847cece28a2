// TextStyle: how text mode draws its text, shared by the view and its find bar: the one
// monospaced font, and the colour of each kind of JSON token under a palette.
//
// Colours are light or dark by the tone of the palette's Base colour (the text's background, as
// isDark() tells it), and each is moved away from that background until it reads well on it
// (a contrast of at least 4.5), so the hues tuned for the usual palettes stay legible on any
// other. The base kind is the palette's own text colour.
//
//   painter.setFont(textFont());
//   painter.setPen(tokenColour(TokenKind::key, palette()));
#pragma once

#include "text/store/JSONColouring.h"

#include <QColor>
#include <QFont>
#include <QPalette>

namespace corvid {

// DejaVu Sans Mono, 13 points, normal weight, fixed pitch.
const QFont &textFont();

QColor tokenColour(TokenKind kind, const QPalette &palette);

} // namespace corvid

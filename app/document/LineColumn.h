// LineColumn: a place in a text as the user reads it, counted as a parse error's place is: the
// 1-based line, where only a line feed starts a line (a lone CR, U+2028 or U+2029 does not), and
// the 1-based column in user-perceived characters (extended grapheme clusters) from the line's
// start. The text view reports its caret this way and the status bar shows it.
#pragma once

#include <QtGlobal>

namespace corvid {

struct LineColumn
{
    qint64 line = 1;
    qint64 column = 1;

    friend bool operator==(const LineColumn &, const LineColumn &) = default;
};

} // namespace corvid

// TextSummary: what the store counts over a stretch of bytes, and how two adjacent stretches'
// counts combine, so that every node of the piece tree can carry the totals of its subtree.
//
// A line ends after each line feed (LF, 0x0A) and nothing else, as the parser's error positions,
// the line index and the gutter number lines: a CR LF ends one line, at its LF; a lone CR,
// U+0085, U+2028, U+2029 and NUL end none. Counting one byte makes the counts additive, so those
// of a concatenation are exact however an edit cut or joined a CR LF pair.
//
// UTF-16 counts are code units as Qt counts them: one per code point, two for one above U+FFFF
// (a four-byte UTF-8 sequence). Stretches start and end on code point boundaries.
#pragma once

#include <cstddef>

namespace corvid {

struct TextSummary
{
    std::size_t bytes = 0;
    std::size_t lineFeeds = 0;
    std::size_t utf16 = 0;

    bool empty() const { return bytes == 0; }

    friend bool operator==(const TextSummary &, const TextSummary &) = default;
};

// The counts of `left` followed by `right`.
inline TextSummary operator+(const TextSummary &left, const TextSummary &right)
{
    return {left.bytes + right.bytes, left.lineFeeds + right.lineFeeds, left.utf16 + right.utf16};
}

} // namespace corvid

// TextSummary: what the store counts over a stretch of bytes, and how two adjacent stretches'
// counts combine, so that every node of the piece tree can carry the totals of its subtree.
//
// A line ends after a line feed (LF, 0x0A), after a carriage return followed by a line feed
// (CR LF, which ends one line, at its LF) and after a carriage return not followed by a line
// feed (a lone CR), as Qt's text blocks split them. Nothing else ends a line: not U+0085, U+2028,
// U+2029, nor a NUL. Within a stretch, a CR that is its last byte counts as a lone CR; combining
// it with a following stretch that starts with LF takes that line end back, so the counts of a
// concatenation are exact however an edit cut a CR LF pair.
//
// UTF-16 counts are code units as Qt counts them: one per code point, two for one above U+FFFF
// (a four-byte UTF-8 sequence). Stretches start and end on code point boundaries.
#pragma once

#include <cstddef>

namespace corvid {

struct TextSummary
{
    std::size_t bytes = 0;
    std::size_t lineEnds = 0;
    std::size_t utf16 = 0;
    bool startsWithLF = false;
    bool endsWithCR = false;

    bool empty() const { return bytes == 0; }

    friend bool operator==(const TextSummary &, const TextSummary &) = default;
};

// The counts of `left` followed by `right`.
TextSummary operator+(const TextSummary &left, const TextSummary &right);

} // namespace corvid

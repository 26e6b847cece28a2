/*
 * Adds the counts of two adjacent stretches, left first; an empty side returns the other
 * unchanged, so its edge flags survive.
 */
#include "text/store/TextSummary.h"

namespace corvid {

TextSummary operator+(const TextSummary &left, const TextSummary &right)
{
    if (left.empty())
        return right;
    if (right.empty())
        return left;
    const bool joined = left.endsWithCR && right.startsWithLF;
    return {left.bytes + right.bytes, left.lineEnds + right.lineEnds - (joined ? 1 : 0),
        left.utf16 + right.utf16, left.startsWithLF, right.endsWithCR};
}

} // namespace corvid

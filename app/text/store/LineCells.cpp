#include "text/store/LineCells.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>

namespace corvid {

std::size_t cellsOf(char32_t c, std::size_t column, const CellRules &rules)
{
    if (c == '\t')
        return rules.tabCells - column % rules.tabCells;
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        return 1;
    if (c < 0x300)
        return 1;
    const UChar32 u = static_cast<UChar32>(c);
    const int type = u_charType(u);
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK
        || u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return 0;
    const int width = u_getIntPropertyValue(u, UCHAR_EAST_ASIAN_WIDTH);
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH)
        return 2;
    if (u_hasBinaryProperty(u, UCHAR_EXTENDED_PICTOGRAPHIC)
        && u_hasBinaryProperty(u, UCHAR_EMOJI_PRESENTATION))
        return 2;
    return 1;
}

namespace {

// Scans code points of [from, to) from `cells`, calling stop(offset, cells) before each; returns
// the offset and cells where it stopped.
template<class Stop>
LineCells::Checkpoint scan(
    const TextSnapshot &text, std::size_t from, std::size_t to, std::size_t cells, Stop stop)
{
    std::string bytes = text.text(from, to - from + 4);
    std::size_t i = 0;
    const std::size_t n = to - from;
    while (i < n) {
        if (stop(from + i, cells))
            return {from + i, cells};
        UChar32 c = 0;
        std::int32_t k = static_cast<std::int32_t>(i);
        U8_NEXT(bytes.data(), k, static_cast<std::int32_t>(bytes.size()), c);
        if (c < 0)
            c = 0xfffd;
        cells += cellsOf(static_cast<char32_t>(c), cells);
        i = static_cast<std::size_t>(k);
    }
    return {from + std::min(i, n), cells};
}

} // namespace

LineCells::Checkpoint LineCells::checkpointBefore(std::size_t lineStart, std::size_t offset) const
{
    Checkpoint best {lineStart, 0};
    if (lineStart != lineStart_)
        return best;
    for (const Checkpoint &c : checkpoints_) {
        if (c.offset > offset)
            break;
        best = c;
    }
    return best;
}

std::size_t LineCells::cellsBefore(
    const TextSnapshot &text, std::size_t lineStart, std::size_t offset)
{
    if (lineStart != lineStart_) {
        checkpoints_.clear();
        lineStart_ = lineStart;
    }
    const Checkpoint from = checkpointBefore(lineStart, offset);
    const bool frontier = checkpoints_.empty() || checkpoints_.back().offset == from.offset;
    std::size_t mark = from.offset + spacing;
    return scan(text, from.offset, offset, from.cells, [&](std::size_t at, std::size_t cells) {
        if (frontier && at >= mark) {
            checkpoints_.push_back({at, cells});
            mark = at + spacing;
        }
        return false;
    }).cells;
}

std::size_t LineCells::offsetAtCell(const TextSnapshot &text, std::size_t lineStart,
    std::size_t lineEnd, std::size_t cell, std::size_t *cellStart)
{
    // Bisect the checkpoints, then scan.
    if (lineStart != lineStart_) {
        checkpoints_.clear();
        lineStart_ = lineStart;
    }
    Checkpoint from {lineStart, 0};
    for (const Checkpoint &c : checkpoints_) {
        if (c.cells > cell || c.offset > lineEnd)
            break;
        from = c;
    }
    std::size_t previous = from.offset;
    std::size_t previousCells = from.cells;
    Checkpoint reached
        = scan(text, from.offset, lineEnd, from.cells, [&](std::size_t at, std::size_t cells) {
              if (cells > cell)
                  return true;
              previous = at;
              previousCells = cells;
              return false;
          });
    if (reached.offset >= lineEnd && reached.cells <= cell) {
        if (cellStart)
            *cellStart = reached.cells;
        return lineEnd;
    }
    if (cellStart)
        *cellStart = previousCells;
    return previous;
}

void LineCells::edited(std::size_t offset, std::size_t, std::size_t)
{
    while (!checkpoints_.empty() && checkpoints_.back().offset >= offset)
        checkpoints_.pop_back();
}

void LineCells::clear()
{
    checkpoints_.clear();
}

std::size_t longestLineCells(const TextSnapshot &text, std::stop_token stop)
{
    std::size_t longest = 0;
    for (std::size_t line = 0; line < text.lineCount() && !stop.stop_requested(); ++line) {
        const std::size_t start = text.lineStart(line);
        const std::size_t end = text.lineEnd(line);
        // Bytes bound the cells of wide characters from above well enough for a scroll range.
        longest = std::max(longest, (end - start) * 2);
    }
    return longest;
}

} // namespace corvid

#include "text/store/LineCells.h"

namespace corvid {

std::size_t cellsOf(char32_t, std::size_t, const CellRules &)
{
    return 1;
}

std::size_t longestLineCells(const TextSnapshot &, std::stop_token, const CellRules &)
{
    return 0;
}

std::size_t LineCells::cellsBefore(const TextSnapshot &, std::size_t lineStart, std::size_t offset)
{
    return offset - lineStart;
}

std::size_t LineCells::offsetAtCell(const TextSnapshot &, std::size_t lineStart,
    std::size_t lineEnd, std::size_t cell, std::size_t *cellStart)
{
    const std::size_t at = std::min(lineEnd, lineStart + cell);
    if (cellStart)
        *cellStart = at - lineStart;
    return at;
}

LineCells::Checkpoint LineCells::checkpointBefore(std::size_t lineStart, std::size_t) const
{
    return {lineStart, 0};
}

void LineCells::edited(std::size_t, std::size_t, std::size_t) { }

void LineCells::clear() { }

} // namespace corvid

#include <jsoncore/OutlineChange.h>

#include <algorithm>

namespace jsoncore {

namespace {

bool inBlock(const OutlineChange &c, std::size_t begin, std::size_t end)
{
    return begin >= c.first && end <= c.first + c.inserted;
}

} // namespace

void OutlineChange::thenReplaced(std::size_t at, std::size_t removedRows, std::size_t insertedRows)
{
    if (removedRows == 0 && insertedRows == 0)
        return;
    const std::size_t stepEnd = at + removedRows;
    if (changedCount > 0) {
        // The changed rows as the step leaves them; those it removed fall into its block.
        std::size_t lo = changedFirst, hi = changedFirst + changedCount;
        lo = lo < at ? lo : lo >= stepEnd ? lo - removedRows + insertedRows : at;
        hi = hi <= at ? hi : hi > stepEnd ? hi - removedRows + insertedRows : at + insertedRows;
        changedFirst = hi > lo ? lo : 0;
        changedCount = hi > lo ? hi - lo : 0;
    }
    if (removed == 0 && inserted == 0) {
        first = at;
        removed = removedRows;
        inserted = insertedRows;
    } else {
        // The hull of both blocks, in the rows between the two steps, then mapped back to the
        // rows before this change and on to the rows after the step.
        const std::size_t lo = std::min(first, at);
        const std::size_t hi = std::max(first + inserted, stepEnd);
        const std::size_t oldEnd = hi - (first + inserted) + (first + removed);
        const std::size_t newEnd = hi - stepEnd + (at + insertedRows);
        first = lo;
        removed = oldEnd - lo;
        inserted = newEnd - lo;
    }
    if (changedCount > 0 && inBlock(*this, changedFirst, changedFirst + changedCount))
        changedFirst = changedCount = 0;
}

void OutlineChange::thenChanged(std::size_t row, std::size_t count)
{
    if (count == 0 || inBlock(*this, row, row + count))
        return; // inserted rows are new anyway
    if (changedCount == 0) {
        changedFirst = row;
        changedCount = count;
        return;
    }
    const std::size_t lo = std::min(changedFirst, row);
    const std::size_t hi = std::max(changedFirst + changedCount, row + count);
    changedFirst = lo;
    changedCount = hi - lo;
}

void OutlineChange::then(const OutlineChange &next)
{
    if (next.everything) {
        // The next change's own counts are the rows it found and left.
        thenEverything(next.removed, next.inserted);
        return;
    }
    thenReplaced(next.first, next.removed, next.inserted);
    thenChanged(next.changedFirst, next.changedCount);
}

void OutlineChange::thenEverything(std::size_t rowsFound, std::size_t rowsNow)
{
    const std::size_t rowsBefore = rowsFound - inserted + removed;
    *this = OutlineChange {};
    removed = rowsBefore;
    inserted = rowsNow;
    everything = true;
}

} // namespace jsoncore

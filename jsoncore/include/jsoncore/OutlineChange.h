// OutlineChange: what one call that changes a TreeOutline did to its rows, in the terms a list
// model announces them: one block of rows replaced, and a range of rows rewritten in place.
//
//   OutlineChange change = outline.update(edits, tree);
//   if (!change.isEmpty())
//       announce(change); // remove `removed` rows at `first`, insert `inserted`, then data changed
//
// The rows before `first` are as they were; the old rows [first, first + removed) are gone and
// the new rows [first, first + inserted) stand in their place; every later row is the old one,
// moved by inserted - removed. Of the new rows, [changedFirst, changedFirst + changedCount)
// holds every row that shows the same node as before with different content (a renamed key, a
// new value, a shifted index, another child count); it may also take in unchanged rows between
// them and rows of the inserted block. Without a block (removed and inserted both 0) `first` is 0.
// `everything` marks a change that listed every row afresh (a rebuild): then `first` is 0,
// `removed` and `inserted` are the old and new row counts and nothing is marked changed.
#pragma once

#include <cstddef>

namespace jsoncore {

struct OutlineChange
{
    std::size_t first = 0;
    std::size_t removed = 0;
    std::size_t inserted = 0;
    std::size_t changedFirst = 0;
    std::size_t changedCount = 0;
    bool everything = false;

    bool isEmpty() const { return removed == 0 && inserted == 0 && changedCount == 0; }

    // Folds a later change into this one, so that it describes both: the blocks merge into
    // their hull, the changed ranges into theirs.
    void then(const OutlineChange &next);
    // The same for one step, in the positions of the rows as the step finds them: `removedRows`
    // rows at `at` replaced by `insertedRows`; `count` rows from `row` rewritten in place; every
    // row listed afresh, the `rowsFound` rows becoming `rowsNow` new ones.
    void thenReplaced(std::size_t at, std::size_t removedRows, std::size_t insertedRows);
    void thenChanged(std::size_t row, std::size_t count = 1);
    void thenEverything(std::size_t rowsFound, std::size_t rowsNow);

    friend bool operator==(const OutlineChange &, const OutlineChange &) = default;
};

} // namespace jsoncore

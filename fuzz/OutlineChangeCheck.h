// OutlineChangeCheck: whether the OutlineChange a TreeOutline call returned describes exactly
// what the call did to the rows, and the fresh outline the rows must equal. It reports instead of
// stopping, so the model tests and the fuzz targets can both use it:
//
//   const auto before = fuzzcheck::shownRows(outline, tree);   // before the tree changes
//   auto inverse = tree.apply(edits);
//   const jsoncore::OutlineChange change = outline.update(edits + inverse, tree);
//   EXPECT_EQ(fuzzcheck::outlineChangeMismatch(before, outline, tree, change), "");
//
// Exact means: the counts add up; every new row outside the inserted block is the old row it
// stands for (before `first` the same place, after the block moved by inserted - removed) with
// the same node, and shows the same (fields, key and value text) unless it lies in the changed
// range; and a change that says "everything" or has no block carries nothing else. A row holds
// no text, so the rows before are compared as they were shown, rendered from the tree before
// the change: a renamed key or a new value outside the changed range is caught.
#pragma once

#include <jsoncore/OutlineChange.h>
#include <jsoncore/TreeOutline.h>

#include <string>
#include <vector>

namespace fuzzcheck {

// A row with the texts it shows, read from the tree it was listed from.
struct ShownRow
{
    jsoncore::TreeRow row;
    std::string key; // of a key label
    std::string value; // TreeOutline::preview
    friend bool operator==(const ShownRow &, const ShownRow &) = default;
};

ShownRow shownRow(const jsoncore::TreeRow &row, const jsoncore::JSONTree &tree);
std::vector<ShownRow> shownRows(
    const jsoncore::TreeOutline &outline, const jsoncore::JSONTree &tree);

// Empty when `change` is exact for the rows `before` (as shown before the change) becoming
// `after.rows()` over `tree`, else the first mismatch found.
std::string outlineChangeMismatch(const std::vector<ShownRow> &before,
    const jsoncore::TreeOutline &after, const jsoncore::JSONTree &tree,
    const jsoncore::OutlineChange &change);

// The outline a fresh build gives with the same expanded set (a closed root included): what an
// outline kept up to date change by change must equal.
jsoncore::TreeOutline freshOutline(
    const jsoncore::TreeOutline &outline, const jsoncore::JSONTree &tree);

} // namespace fuzzcheck

// OutlineChangeCheck: whether the OutlineChange a TreeOutline call returned describes exactly
// what the call did to the rows, and the fresh outline the rows must equal. It reports instead of
// stopping, so the model tests and the fuzz targets can both use it:
//
//   const std::vector<jsoncore::TreeRow> before = outline.rows();
//   const jsoncore::OutlineChange change = outline.update(edits, tree);
//   EXPECT_EQ(fuzzcheck::outlineChangeMismatch(before, outline, change), "");
//
// Exact means: the counts add up; every new row outside the inserted block is the old row it
// stands for (before `first` the same place, after the block moved by inserted - removed) with
// the same node, and with equal content unless it lies in the changed range; and a change that
// says "everything" or has no block carries nothing else.
#pragma once

#include <jsoncore/OutlineChange.h>
#include <jsoncore/TreeOutline.h>

#include <string>
#include <vector>

namespace fuzzcheck {

// Empty when `change` is exact for the rows `before` becoming `after.rows()`, else the first
// mismatch found.
std::string outlineChangeMismatch(const std::vector<jsoncore::TreeRow> &before,
    const jsoncore::TreeOutline &after, const jsoncore::OutlineChange &change);

// The outline a fresh build gives with the same expanded set (a closed root included): what an
// outline kept up to date change by change must equal.
jsoncore::TreeOutline freshOutline(
    const jsoncore::TreeOutline &outline, const jsoncore::JSONTree &tree);

} // namespace fuzzcheck

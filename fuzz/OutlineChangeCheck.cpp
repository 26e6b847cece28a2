/*
 * Works out whether a reported change accounts for the difference between two listings of a tree's
 * rows, and words the first contradiction as a string. The old rows are captured with their texts
 * by shownRows() while the tree still has its old state. outlineChangeMismatch() then checks the
 * counts of the change and afterwards walks the new rows, pairing those outside the inserted block
 * with old ones. The count checks must come first, because they keep the indexes of that walk in
 * range. freshOutline() builds a second outline from the expanded set alone, as a yardstick for
 * the rows.
 */
#include "OutlineChangeCheck.h"

#include <string_view>

namespace fuzzcheck {

using jsoncore::OutlineChange;
using jsoncore::TreeOutline;
using jsoncore::TreeRow;

namespace {

std::string counts(const OutlineChange &c)
{
    return "{first " + std::to_string(c.first) + ", removed " + std::to_string(c.removed)
        + ", inserted " + std::to_string(c.inserted) + ", changed " + std::to_string(c.changedFirst)
        + "+" + std::to_string(c.changedCount) + (c.everything ? ", everything}" : "}");
}

std::string described(const ShownRow &shown)
{
    const TreeRow &row = shown.row;
    std::string label;
    switch (row.label.type()) {
    case TreeRow::Label::Case::key:
        label = "." + shown.key;
        break;
    case TreeRow::Label::Case::index:
        label = "[" + std::to_string(row.label.index()) + "]";
        break;
    case TreeRow::Label::Case::root:
        label = "$";
        break;
    }
    return "{node " + std::to_string(row.id.raw) + ", depth " + std::to_string(row.depth) + ", "
        + label + " \"" + shown.value + "\", " + std::to_string(row.childCount) + " children"
        + (row.isExpanded ? ", expanded" : "") + (row.isDuplicateKey ? ", duplicate" : "") + "}";
}

} // namespace

ShownRow shownRow(const TreeRow &row, const jsoncore::JSONTree &tree)
{
    return {row, std::string(TreeOutline::key(row, tree)), TreeOutline::preview(row, tree)};
}

std::vector<ShownRow> shownRows(const TreeOutline &outline, const jsoncore::JSONTree &tree)
{
    std::vector<ShownRow> out;
    out.reserve(outline.rows().size());
    for (const TreeRow &row : outline.rows())
        out.push_back(shownRow(row, tree));
    return out;
}

std::string outlineChangeMismatch(const std::vector<ShownRow> &before, const TreeOutline &after,
    const jsoncore::JSONTree &tree, const OutlineChange &change)
{
    const std::vector<TreeRow> &rows = after.rows();
    const std::string what = counts(change) + " for " + std::to_string(before.size()) + " rows -> "
        + std::to_string(rows.size()) + ": ";
    // With 10 old rows, first 3, removed 2 and inserted 4, there must be 10 - 2 + 4 = 12 new rows.
    // The first test also keeps the unsigned subtraction in the third from wrapping.
    if (change.first + change.removed > before.size()
        || change.first + change.inserted > rows.size()
        || before.size() - change.removed + change.inserted != rows.size())
        return what + "the counts do not add up";
    if (change.changedFirst + change.changedCount > rows.size())
        return what + "the changed range runs past the rows";
    // An empty range has one accepted form, 0+0, so the same change cannot be reported in two
    // ways.
    if (change.changedCount == 0 && change.changedFirst != 0)
        return what + "an empty changed range has a position";
    if (change.removed == 0 && change.inserted == 0 && change.first != 0)
        return what + "no block, yet a position";
    if (change.everything) {
        // The inserted count needs no test here: with first 0 and all old rows removed, the sum
        // checked above already forces it to equal the new row count.
        if (change.first != 0 || change.removed != before.size() || change.changedCount != 0)
            return what + "\"everything\" must replace every row and mark none changed";
        return {};
    }
    const std::size_t blockEnd = change.first + change.inserted;
    for (std::size_t j = 0; j < rows.size(); ++j) {
        if (j >= change.first && j < blockEnd)
            continue;
        // With first 3, removed 2 and inserted 4, new row 7 is the first after the block and
        // stands for old row 7 - 4 + 2 = 5.
        const std::size_t i = j < change.first ? j : j - change.inserted + change.removed;
        const bool changed
            = j >= change.changedFirst && j < change.changedFirst + change.changedCount;
        const std::string where
            = "new row " + std::to_string(j) + " (old row " + std::to_string(i) + ") ";
        // The node must match inside the changed range too; that range only excuses different
        // fields and texts.
        if (rows[j].id != before[i].row.id)
            return what + where + "shows another node: " + described(before[i]) + " became "
                + described(shownRow(rows[j], tree));
        if (changed)
            continue;
        if (const ShownRow now = shownRow(rows[j], tree); now != before[i])
            return what + where + "differs outside the changed range: " + described(before[i])
                + " became " + described(now);
    }
    return {};
}

jsoncore::TreeOutline freshOutline(
    const jsoncore::TreeOutline &outline, const jsoncore::JSONTree &tree)
{
    jsoncore::TreeOutline fresh;
    for (jsoncore::NodeID id : outline.expanded())
        fresh.setExpanded(id, true, false, tree);
    fresh.rebuild(tree);
    // rebuild() opens the root; a closed root must stay closed.
    if (!outline.expanded().contains(tree.root()))
        fresh.setExpanded(tree.root(), false, false, tree);
    return fresh;
}

} // namespace fuzzcheck

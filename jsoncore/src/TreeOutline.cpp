/*
 * Turns a JSON tree into the flat list of rows an outline shows, and keeps that list in step as
 * nodes open, close and are edited. Rows lie in document order, a node's visible descendants right
 * after it at greater depth, so a subtree is one contiguous range. A single listing routine makes
 * rows from the tree and the set of expanded nodes; the other operations take its output whole or
 * splice it into the stored rows. A paged index from node to row has to be renewed whenever rows
 * move. What was altered gathers in one shared change record, which the public operations hand
 * back.
 */
#include "Unicode.h"

#include <jsoncore/TreeOutline.h>
#include <jsoncore/WorkProgress.h>

#include <algorithm>
#include <cassert>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace jsoncore {

namespace {

// Which members of an object share their key with another member. Small objects compare
// pairwise without allocating; larger ones count comparison forms in one hashed pass.
std::vector<bool> duplicateMarks(const JSONTree &tree, std::span<const NodeID> members)
{
    std::vector<bool> marks(members.size(), false);
    if (members.size() < 2)
        return marks;
    if (members.size() <= 8) {
        for (std::size_t i = 0; i < members.size(); ++i)
            for (std::size_t j = i + 1; j < members.size(); ++j)
                if (detail::canonicallyEqual(tree.key(members[i]), tree.key(members[j])))
                    marks[i] = marks[j] = true;
        return marks;
    }
    std::vector<std::string> forms; // comparison forms of non-ASCII keys, alive for the map
    // The reserve is needed for correctness: `keys` holds views into these strings, and a
    // reallocation would move them, leaving views of short strings stored inline dangling. At most
    // one form is pushed per member, so the capacity suffices.
    forms.reserve(members.size());
    std::vector<std::string_view> keys(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::string_view key = tree.key(members[i]);
        // Unicode normalization leaves ASCII text as it is, so such a key can be counted by its
        // own bytes, without a copy.
        if (!detail::isASCII(key)) {
            forms.push_back(detail::comparisonForm(key));
            key = forms.back();
        }
        keys[i] = key;
    }
    std::unordered_map<std::string_view, std::size_t> count;
    count.reserve(members.size());
    for (std::string_view key : keys)
        ++count[key];
    // A key held by three members has count 3, so all three are marked, the first one included.
    for (std::size_t i = 0; i < members.size(); ++i)
        marks[i] = count[keys[i]] > 1;
    return marks;
}

// Members of the parent whose key is canonically equal to `key`.
std::size_t membersWithKey(const JSONTree &tree, NodeID parent, std::string_view key)
{
    // The form is made once, before the loop. The count includes the member that holds the key
    // now: a unique key of a present member gives 1, while the key of a member already taken out
    // gives 0 if nobody else has it.
    const std::string form = detail::comparisonForm(key);
    std::size_t n = 0;
    for (NodeID child : tree.children(parent))
        if (detail::canonicallyEqual(tree.key(child), form))
            ++n;
    return n;
}

} // namespace

// The row records only that it has a key, not the text. The text is read from the tree on request,
// so a rename shows without any difference in the row itself, and updates have to track changed
// text separately.
std::string_view TreeOutline::key(const TreeRow &row, const JSONTree &tree)
{
    return row.label.type() == TreeRow::Label::Case::key ? tree.key(row.id) : std::string_view();
}

std::string TreeOutline::preview(const TreeRow &row, const JSONTree &tree)
{
    const NodeKind kind = tree.kind(row.id);
    if (kind == NodeKind::null)
        return "null";
    if (isContainer(kind))
        return {};
    std::string_view text = tree.scalar(row.id);
    // Measured in bytes, cut in characters: a long value never makes a long row.
    if (text.size() <= previewLimit)
        return std::string(text);
    // A cut at a fixed byte could split a UTF-8 sequence; a grapheme prefix also keeps a character
    // made of several code points in one piece.
    std::string cut(text.substr(0, detail::graphemePrefixBytes(text, previewLimit)));
    cut += "…";
    return cut;
}

// Walks in preorder with its own stack, so deep nesting does not use up the call stack, and
// appends to `out` without clearing it. Only expanded containers are entered; a collapsed one
// still gets its row, with its child count. Returns false when a poll sees the stop request, and
// `out` then holds a partial listing that the caller has to discard.
bool TreeOutline::list(NodeID start, std::int64_t depth, TreeRow::Label label, bool isDuplicateKey,
    const JSONTree &tree, std::vector<TreeRow> &out, std::stop_token stop,
    WorkProgress *progress) const
{
    // Entries name their place (depth, position, mark); the label is made when the row is.
    struct Entry
    {
        NodeID id;
        std::int64_t depth;
        std::int64_t position; // -1 for the start node, which brings its own label
        bool keyed;
        bool isDuplicateKey;
    };
    // The start node's label and duplicate mark come from the caller, because its siblings are not
    // looked at here.
    std::vector<Entry> stack {{start, depth, -1, false, isDuplicateKey}};
    while (!stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        const NodeKind kind = tree.kind(e.id);
        auto kids = tree.children(e.id);
        const bool open = isContainer(kind) && expanded_.contains(e.id);
        const TreeRow::Label rowLabel = e.position < 0 ? label
            : e.keyed                                  ? TreeRow::Label::key()
                                                       : TreeRow::Label::index(e.position);
        out.push_back({e.id, static_cast<std::int32_t>(e.depth),
            static_cast<std::int32_t>(kids.size()), rowLabel, kind, open, e.isDuplicateKey});
        if (out.size() % pollInterval == 0) {
            if (progress)
                progress->done.store(out.size(), std::memory_order_relaxed);
            if (stop.stop_requested())
                return false;
        }
        if (!open || kids.empty())
            continue;
        // Pushed last to first, so they come off the stack in their stored order.
        const bool keyed = kind == NodeKind::object;
        // Marks are worked out once per object, while all its members are at hand; a member alone
        // cannot tell whether its key is shared.
        std::vector<bool> marks = keyed ? duplicateMarks(tree, kids) : std::vector<bool>();
        for (std::size_t i = kids.size(); i-- > 0;)
            stack.push_back(
                {kids[i], e.depth + 1, static_cast<std::int64_t>(i), keyed, keyed && marks[i]});
    }
    return true;
}

// Replaces rows [begin, end) and reports as little as possible: rows with matching ids at the
// front and back are kept, and just the stretch between them counts as replaced. With old ids A B
// C D and new ids A X D, head and tail are both 1, so gone is 2 and added is 1: X overwrites B,
// and C is erased. An empty `rows` removes the range.
void TreeOutline::replaceRows(std::size_t begin, std::size_t end, std::vector<TreeRow> rows)
{
    const std::size_t old = end - begin;
    const std::size_t count = rows.size();
    const std::size_t common = std::min(old, count);
    std::size_t head = 0;
    while (head < common && rows_[begin + head].id == rows[head].id)
        ++head;
    // The bound common - head keeps the two runs from overlapping. For an unchanged range of 3
    // rows head is 3 and tail has to stay 0; counting the same rows twice would put `to` below
    // `from`.
    std::size_t tail = 0;
    while (tail < common - head && rows_[end - 1 - tail].id == rows[count - 1 - tail].id)
        ++tail;
    // Every row at once: the new list is taken whole, so kept rows are only compared.
    const bool whole = begin == 0 && end == rows_.size();
    const auto keep = [&](std::size_t at, TreeRow &fresh) {
        // Rows hold no key or value text, so two equal rows can still show different text. During
        // an update, retexted_ names the nodes for which this may be so.
        if (rows_[at] == fresh && !retexted_.contains(fresh.id))
            return;
        change_.thenChanged(at);
        if (!whole)
            rows_[at] = std::move(fresh);
    };
    // Both loops report positions in the old numbering, so they have to run before thenReplaced
    // records a change of length.
    for (std::size_t i = 0; i < head; ++i)
        keep(begin + i, rows[i]);
    for (std::size_t k = 0; k < tail; ++k)
        keep(end - 1 - k, rows[count - 1 - k]);
    const std::size_t from = begin + head, to = end - tail;
    const std::size_t gone = to - from, added = count - head - tail;
    change_.thenReplaced(from, gone, added);
    if (whole) {
        rows_ = std::move(rows);
    } else {
        const auto at
            = [](auto &v, std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
        // Overwrites as many old rows as it can in place, then inserts or erases just the
        // difference, so the rows after the range shift at most once.
        const std::size_t moved = std::min(gone, added);
        std::move(at(rows, head), at(rows, head + moved), at(rows_, from));
        if (added > gone) {
            rows_.insert(at(rows_, to), std::make_move_iterator(at(rows, head + moved)),
                std::make_move_iterator(at(rows, head + added)));
        } else if (added < gone) {
            rows_.erase(at(rows_, from + moved), at(rows_, to));
        }
    }
    // Rows after a change of length have moved: index them now, while the move has touched them
    // anyway, so the next lookup is one read.
    indexRows(from, added == gone ? from + added : rows_.size());
}

// Splits a node's slot into a page (high bits) and an offset in it (low bits); the mask works
// because slotPageSize has to be the power of two given by slotPageBits. It must run over each
// stretch of rows_ whose positions changed, or rowIndex no longer finds those nodes.
void TreeOutline::indexRows(std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i) {
        const auto slot = static_cast<std::size_t>(rows_[i].id.raw);
        const std::size_t page = slot >> slotPageBits;
        // Growing to at least double keeps repeated growth cheap when ids rise step by step. New
        // pages start as empty vectors and get entries once a listed node falls in them, so unused
        // id ranges cost little.
        if (page >= rowOfSlot_.size())
            rowOfSlot_.resize(std::max(page + 1, rowOfSlot_.size() * 2));
        std::vector<std::int32_t> &entries = rowOfSlot_[page];
        // -1 stands for no row, since 0 is a valid position.
        if (entries.empty())
            entries.assign(slotPageSize, -1);
        entries[slot & (slotPageSize - 1)] = static_cast<std::int32_t>(i);
    }
}

std::optional<std::size_t> TreeOutline::rowIndex(NodeID node) const
{
    // Entries of rows that are gone stay behind; a node has at most one row, so an entry is
    // right exactly when the row it names shows that node.
    const auto slot = static_cast<std::size_t>(node.raw);
    const std::size_t page = slot >> slotPageBits;
    if (page >= rowOfSlot_.size() || rowOfSlot_[page].empty())
        return std::nullopt;
    const std::int32_t r = rowOfSlot_[page][slot & (slotPageSize - 1)];
    // The bounds are checked first because rows_ may have shrunk since the entry was written; only
    // then can the row be read to compare its id.
    if (r < 0 || static_cast<std::size_t>(r) >= rows_.size()
        || rows_[static_cast<std::size_t>(r)].id != node)
        return std::nullopt;
    return static_cast<std::size_t>(r);
}

OutlineChange TreeOutline::rebuild(const JSONTree &tree)
{
    change_ = {};
    rebuildRows(tree);
    return std::exchange(change_, {});
}

// The root is put in the expanded set first, so a rebuild opens it even after it was collapsed;
// the other nodes keep the state they had.
void TreeOutline::rebuildRows(const JSONTree &tree)
{
    const NodeID root = tree.root();
    expanded_.insert(root);
    // Taken before the clear, because the change record needs the old and the new number of rows.
    const std::size_t found = rows_.size();
    rows_.clear(); // keeps the buffer: a rebuild then faults in no new pages
    list(root, 0, TreeRow::Label::root(), false, tree, rows_);
    indexRows(0, rows_.size());
    change_.thenEverything(found, rows_.size());
}

OutlineChange TreeOutline::refresh(NodeID node, const JSONTree &tree)
{
    change_ = {};
    refreshRows(node, tree);
    return std::exchange(change_, {});
}

// Lists one node and its visible descendants anew. It adds to change_ without resetting it, so an
// update can call it for several nodes in turn. Node 0 stands above the root and asks for a full
// rebuild. A node without a row leaves the list as it is: its expanded state is read when an
// ancestor opens.
void TreeOutline::refreshRows(NodeID node, const JSONTree &tree)
{
    if (node.raw == 0) {
        rebuildRows(tree);
        return;
    }
    auto first = rowIndex(node);
    if (!first)
        return;
    const std::int64_t depth = rows_[*first].depth;
    // The subtree ends at the first row that is no deeper than the node. With depths 1, 2, 3, 2, 1
    // starting at the node, the range is the first four rows.
    std::size_t end = *first + 1;
    if (depth == 0)
        end = rows_.size(); // the root's range is every row
    while (end < rows_.size() && rows_[end].depth > depth)
        ++end;
    // A node without a parent is no longer attached to the tree, so its rows go and nothing takes
    // their place.
    auto parent = tree.parent(node);
    if (!parent) {
        replaceRows(*first, end, {});
        return;
    }
    // The label is carried over, so an array element keeps the index its row had; shifts among
    // siblings are left to the refresh or patch of the parent. The duplicate mark is counted anew,
    // since a rename can start or end a clash.
    const TreeRow::Label label = rows_[*first].label;
    bool isDuplicateKey = rows_[*first].isDuplicateKey;
    if (label.type() == TreeRow::Label::Case::key && tree.kind(*parent) == NodeKind::object)
        isDuplicateKey = membersWithKey(tree, *parent, tree.key(node)) > 1;
    std::vector<TreeRow> rows;
    list(node, depth, label, isDuplicateKey, tree, rows);
    replaceRows(*first, end, std::move(rows));
}

// Alters the expanded set first and lists once at the end. The recursive form reaches each
// container below the node, whether listed or not. Without it, nested nodes keep their own state
// and show it again when the node is reopened. A node that is not a container gives an empty
// change.
OutlineChange TreeOutline::setExpanded(
    NodeID node, bool expand, bool recursive, const JSONTree &tree)
{
    if (!isContainer(tree.kind(node)))
        return {};
    std::vector<NodeID> stack {node};
    while (!stack.empty()) {
        NodeID current = stack.back();
        stack.pop_back();
        if (expand)
            expanded_.insert(current);
        else
            expanded_.erase(current);
        if (!recursive)
            break;
        for (NodeID child : tree.children(current))
            if (isContainer(tree.kind(child)))
                stack.push_back(child);
    }
    return refresh(node, tree);
}

// Collects into a copy of the expanded set and lists into a separate vector, so a stop in either
// pass returns nullopt with the rows and the expanded set as they were.
std::optional<OutlineChange> TreeOutline::expandAll(
    const JSONTree &tree, std::stop_token stop, WorkProgress *progress)
{
    if (progress)
        progress->total.store(
            static_cast<std::uint64_t>(tree.nodeCount()), std::memory_order_relaxed);
    const NodeID root = tree.root();
    std::unordered_set<NodeID> expanded = expanded_;
    std::vector<NodeID> stack;
    if (isContainer(tree.kind(root)))
        stack.push_back(root);
    std::size_t visited = 0;
    while (!stack.empty()) {
        const NodeID current = stack.back();
        stack.pop_back();
        expanded.insert(current);
        for (NodeID child : tree.children(current)) {
            // Counts children, scalars included, so one very wide array is still polled while it
            // is scanned.
            if (++visited % pollInterval == 0 && stop.stop_requested())
                return std::nullopt;
            if (isContainer(tree.kind(child)))
                stack.push_back(child);
        }
    }
    // Listed with the new set in place, which goes back when the listing stops.
    std::swap(expanded_, expanded);
    std::vector<TreeRow> rows;
    rows.reserve(static_cast<std::size_t>(tree.nodeCount()));
    if (!list(root, 0, TreeRow::Label::root(), false, tree, rows, stop, progress)) {
        std::swap(expanded_, expanded);
        return std::nullopt;
    }
    // The listing stores progress only at multiples of pollInterval, so the remainder is reported
    // here. With an interval of 1000 and 2500 rows, it would have stopped at 2000.
    if (progress)
        progress->done.store(rows.size(), std::memory_order_relaxed);
    change_ = {};
    const std::size_t found = rows_.size();
    rows_ = std::move(rows);
    indexRows(0, rows_.size());
    change_.thenEverything(found, rows_.size());
    return std::exchange(change_, {});
}

// Expands the ancestors of a node, not the node itself. The walk goes upward and overwrites
// topmostAdded, which ends as the highest ancestor that was collapsed. If A and C are collapsed in
// root > A > B > C > node, it ends as A, and refreshing the root covers both. If the root itself
// was collapsed, the refresh becomes a rebuild.
OutlineChange TreeOutline::reveal(NodeID node, const JSONTree &tree)
{
    std::optional<NodeID> topmostAdded;
    for (auto p = tree.parent(node); p && p->raw != 0; p = tree.parent(*p)) {
        if (expanded_.insert(*p).second)
            topmostAdded = *p;
    }
    if (!topmostAdded)
        return {};
    auto above = tree.parent(*topmostAdded);
    return refresh(above ? *above : NodeID {0}, tree);
}

// Expects the tree as it is after the edits. Rows are touched only once all edits are read,
// because comparing rows relies on a complete retexted_ and patching relies on knowing which
// parents need a full refresh.
OutlineChange TreeOutline::update(std::span<const TreeEdit> edits, const JSONTree &tree)
{
    change_ = {};
    retexted_.clear();
    std::vector<NodeID> toRefresh;
    std::unordered_set<NodeID> insertedInto, fullRefresh;
    std::vector<std::pair<NodeID, std::vector<std::string>>> renamed;
    // Nodes given a key or a value, with the first one given: a node given another one later
    // shows new text. One setting alone (no inverse passed to compare with) counts as new.
    struct Setting
    {
        const TreeEdit *first;
        bool seenOnce = true;
        bool differs = false;
    };
    std::unordered_map<NodeID, Setting> keysSet, valuesSet;
    const auto note = [](std::unordered_map<NodeID, Setting> &set, const TreeEdit &edit) {
        auto [it, added] = set.try_emplace(edit.node(), Setting {&edit});
        if (added)
            return;
        // Keys "a" then "b" for one node set differs; "a" then "a" leave it false, and the row is
        // not reported for its text. Once set it stays: "a", "b", "a" still counts as changed,
        // which costs no more than an extra report.
        const TreeEdit &first = *it->second.first;
        it->second.seenOnce = false;
        it->second.differs |= edit.type() == TreeEdit::Case::setKey
            ? first.key() != edit.key()
            : first.kind() != edit.kind() || first.scalar() != edit.scalar();
    };
    for (const TreeEdit &edit : edits) {
        switch (edit.type()) {
        case TreeEdit::Case::setKey: {
            auto it = std::find_if(renamed.begin(), renamed.end(),
                [&](const auto &entry) { return entry.first == edit.node(); });
            if (it == renamed.end())
                it = renamed.insert(renamed.end(), {edit.node(), {}});
            it->second.push_back(edit.key());
            note(keysSet, edit);
            break;
        }
        case TreeEdit::Case::setValue:
            toRefresh.push_back(edit.node());
            note(valuesSet, edit);
            break;
        // The parent is refreshed rather than the inserted node, which has no row yet and whose
        // arrival changes the parent's child count.
        case TreeEdit::Case::insert:
            toRefresh.push_back(edit.parent());
            insertedInto.insert(edit.parent());
            break;
        case TreeEdit::Case::remove:
            break; // its matching insert covers it
        }
    }
    for (const auto *set : {&keysSet, &valuesSet})
        for (const auto &[node, setting] : *set)
            if (setting.seenOnce || setting.differs)
                retexted_.insert(node);
    for (const auto &[node, keys] : renamed) {
        auto parent = tree.parent(node);
        if (!parent) {
            toRefresh.push_back(node);
            continue;
        }
        bool marksChange = false;
        if (tree.kind(*parent) == NodeKind::object) {
            const std::string_view current = tree.key(node);
            for (const std::string &k : keys) {
                // Decides whether another member's mark flips. For the current key the count
                // includes the renamed node, so 2 means that one other member has just become a
                // duplicate; at 3 the others were marked already. For a key it no longer has, 1
                // means that the last holder has lost its partner. The renamed node's own mark is
                // counted when it is refreshed.
                const std::size_t n = membersWithKey(tree, *parent, k);
                if (detail::canonicallyEqual(k, current) ? n == 2 : n == 1) {
                    marksChange = true;
                    break;
                }
            }
        }
        toRefresh.push_back(marksChange ? *parent : node);
        if (marksChange)
            fullRefresh.insert(*parent);
    }
    std::unordered_set<NodeID> done;
    for (NodeID node : toRefresh) {
        if (!done.insert(node).second)
            continue;
        // A parent whose children changed by one insertion, removal or replacement is patched:
        // the same rows as re-listing it, without re-creating every sibling's rows.
        if (insertedInto.contains(node) && !fullRefresh.contains(node) && patchChildren(node, tree))
            continue;
        refreshRows(node, tree);
    }
    retexted_.clear();
    return std::exchange(change_, {});
}

// Returns true when the rows under the parent are up to date, and false when the caller has to
// refresh it in full. The checks that can give false come before the first write, so a refusal
// leaves rows_ and change_ untouched.
bool TreeOutline::patchChildren(NodeID parent, const JSONTree &tree)
{
    if (parent.raw == 0)
        return false; // the sentinel: a new root, which refresh rebuilds from
    auto at = rowIndex(parent);
    if (!at)
        return true; // not listed: a refresh would do nothing either
    const TreeRow &parentRow = rows_[*at];
    const NodeKind kind = tree.kind(parent);
    if (!parentRow.isExpanded || kind != parentRow.kind || !isContainer(kind)
        || !tree.parent(parent))
        return false;
    const bool keyed = kind == NodeKind::object;
    const std::int64_t depth = parentRow.depth;
    std::vector<std::size_t> starts; // first row of each listed child
    std::size_t end = *at + 1;
    for (; end < rows_.size() && rows_[end].depth > depth; ++end)
        if (rows_[end].depth == depth + 1)
            starts.push_back(end);
    auto kids = tree.children(parent);
    const std::size_t before = starts.size(), after = kids.size();
    // The first place where listed and stored children differ. If there is none, it equals the
    // shorter length, which is where an appended child arrives or the last one left.
    std::size_t i = 0;
    while (i < before && i < after && rows_[starts[i]].id == kids[i])
        ++i;
    auto listedAt = [&](std::size_t j) { return rows_[starts[j]].id; };
    std::optional<NodeID> added, removed;
    // Accepts one insertion if the rest matches shifted by one. Listed a b c against stored a x b
    // c gives i = 1, then b and c match kids[2] and kids[3], so x is the added node. The removal
    // case below is its mirror image.
    if (after == before + 1) {
        for (std::size_t j = i; j < before; ++j)
            if (listedAt(j) != kids[j + 1])
                return false;
        added = kids[i];
    } else if (after + 1 == before) {
        for (std::size_t j = i; j < after; ++j)
            if (listedAt(j + 1) != kids[j])
                return false;
        removed = listedAt(i);
    } else if (after == before) {
        if (i == before)
            return true;
        for (std::size_t j = i + 1; j < after; ++j)
            if (listedAt(j) != kids[j])
                return false;
        added = kids[i];
        removed = listedAt(i);
    } else {
        return false;
    }
    // A key that another member shares means duplicate marks elsewhere may change.
    if (keyed && added && membersWithKey(tree, parent, tree.key(*added)) > 1)
        return false;
    // The removed node's key is read from the tree: unless the edits set it, it is the key its
    // row showed.
    if (keyed && removed
        && (retexted_.contains(*removed) || membersWithKey(tree, parent, tree.key(*removed)) > 0))
        return false;

    std::vector<TreeRow> rows;
    if (added) {
        const TreeRow::Label label
            = keyed ? TreeRow::Label::key() : TreeRow::Label::index(static_cast<std::int64_t>(i));
        // The mark can be false because a key shared with another member has already led to a
        // return above.
        list(*added, depth + 1, label, false, tree, rows);
    }
    // Labels are rewritten at the old row positions, before replaceRows moves anything and makes
    // `starts` stale. Inserting at i = 1 turns labels 1 and 2 into 2 and 3; removing element 1
    // turns label 2 into 1.
    if (!keyed && after != before) {
        // Later elements move by one place.
        for (std::size_t j = removed ? i + 1 : i; j < before; ++j) {
            rows_[starts[j]].label
                = TreeRow::Label::index(static_cast<std::int64_t>(removed ? j - 1 : j + 1));
            change_.thenChanged(starts[j]);
        }
    }
    if (rows_[*at].childCount != static_cast<std::int32_t>(after)) {
        rows_[*at].childCount = static_cast<std::int32_t>(after);
        change_.thenChanged(*at);
    }
    // With children starting at rows 5, 8 and 9 and the range ending at 10, removing the second
    // replaces [8, 9). Appending a fourth gives the empty range [10, 10), a pure insertion.
    const std::size_t begin = i < before ? starts[i] : end;
    const std::size_t stop = removed ? (i + 1 < before ? starts[i + 1] : end) : begin;
    replaceRows(begin, stop, std::move(rows));
    return true;
}

// Counts the reserved capacity, not the rows in use, and leaves out the node index and the
// expanded set.
std::size_t TreeOutline::rowBytes() const
{
    return rows_.capacity() * sizeof(TreeRow);
}

} // namespace jsoncore

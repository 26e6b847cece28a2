#include "Unicode.h"

#include <jsoncore/TreeOutline.h>

#include <algorithm>
#include <cassert>
#include <string_view>
#include <unordered_map>

namespace jsoncore {

namespace {

std::string preview(const JSONTree &tree, NodeID id)
{
    const NodeKind kind = tree.kind(id);
    if (kind == NodeKind::null)
        return "null";
    if (isContainer(kind))
        return {};
    std::string_view text = tree.scalar(id);
    // Measured in bytes, cut in characters: a long value never makes a long row.
    if (text.size() <= TreeOutline::previewLimit)
        return std::string(text);
    std::string cut(text.substr(0, detail::graphemePrefixBytes(text, TreeOutline::previewLimit)));
    cut += "…";
    return cut;
}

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
    forms.reserve(members.size());
    std::vector<std::string_view> keys(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::string_view key = tree.key(members[i]);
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
    for (std::size_t i = 0; i < members.size(); ++i)
        marks[i] = count[keys[i]] > 1;
    return marks;
}

// Members of the parent whose key is canonically equal to `key`.
std::size_t membersWithKey(const JSONTree &tree, NodeID parent, std::string_view key)
{
    const std::string form = detail::comparisonForm(key);
    std::size_t n = 0;
    for (NodeID child : tree.children(parent))
        if (detail::canonicallyEqual(tree.key(child), form))
            ++n;
    return n;
}

} // namespace

std::vector<TreeRow> TreeOutline::list(NodeID start, std::int64_t depth, TreeRow::Label label,
    bool isDuplicateKey, const JSONTree &tree) const
{
    // Entries name their place (depth, position, mark); the label's text is made only when the
    // row is, so the stack moves no strings.
    struct Entry
    {
        NodeID id;
        std::int64_t depth;
        std::int64_t position; // -1 for the start node, which brings its own label
        bool keyed;
        bool isDuplicateKey;
    };
    std::vector<TreeRow> out;
    std::vector<Entry> stack {{start, depth, -1, false, isDuplicateKey}};
    while (!stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        const NodeKind kind = tree.kind(e.id);
        auto kids = tree.children(e.id);
        const bool open = isContainer(kind) && expanded_.contains(e.id);
        TreeRow::Label rowLabel = e.position < 0 ? std::move(label)
            : e.keyed                            ? TreeRow::Label::key(std::string(tree.key(e.id)))
                                                 : TreeRow::Label::index(e.position);
        out.push_back({e.id, e.depth, std::move(rowLabel), kind, preview(tree, e.id),
            static_cast<std::int64_t>(kids.size()), open, e.isDuplicateKey});
        if (!open || kids.empty())
            continue;
        // Pushed last to first, so they come off the stack in their stored order.
        const bool keyed = kind == NodeKind::object;
        std::vector<bool> marks = keyed ? duplicateMarks(tree, kids) : std::vector<bool>();
        for (std::size_t i = kids.size(); i-- > 0;)
            stack.push_back(
                {kids[i], e.depth + 1, static_cast<std::int64_t>(i), keyed, keyed && marks[i]});
    }
    return out;
}

void TreeOutline::replaceRows(std::size_t begin, std::size_t end, std::vector<TreeRow> rows)
{
    if (begin == 0 && end == rows_.size()) {
        rows_ = std::move(rows);
        indexedUpTo_ = 0;
        return;
    }
    const std::size_t old = end - begin;
    const std::size_t common = std::min(old, rows.size());
    std::move(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(common),
        rows_.begin() + static_cast<std::ptrdiff_t>(begin));
    if (rows.size() > old) {
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(end),
            std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(common)),
            std::make_move_iterator(rows.end()));
    } else if (rows.size() < old) {
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(begin + common),
            rows_.begin() + static_cast<std::ptrdiff_t>(end));
    }
    if (rows.size() != old) {
        // Everything from here on has moved; indexed again when a lookup needs it.
        indexedUpTo_ = std::min(indexedUpTo_, begin);
    } else if (begin < indexedUpTo_) {
        for (std::size_t i = begin; i < begin + common; ++i) {
            auto slot = static_cast<std::size_t>(rows_[i].id.raw);
            if (slot >= rowOfSlot_.size())
                rowOfSlot_.resize(slot + 1, -1);
            rowOfSlot_[slot] = static_cast<std::int32_t>(i);
        }
    }
}

std::optional<std::size_t> TreeOutline::rowIndex(NodeID node) const
{
    auto slot = static_cast<std::size_t>(node.raw);
    auto trusted = [&]() -> std::optional<std::size_t> {
        if (slot >= rowOfSlot_.size())
            return std::nullopt;
        std::int32_t r = rowOfSlot_[slot];
        // A node has at most one row: if the remembered place shows it, the place is right,
        // however much has moved since.
        if (r < 0 || static_cast<std::size_t>(r) >= rows_.size()
            || rows_[static_cast<std::size_t>(r)].id != node)
            return std::nullopt;
        return static_cast<std::size_t>(r);
    };
    if (auto r = trusted())
        return r;
    if (indexedUpTo_ == rows_.size())
        return std::nullopt;
    for (std::size_t i = indexedUpTo_; i < rows_.size(); ++i) {
        auto s = static_cast<std::size_t>(rows_[i].id.raw);
        if (s >= rowOfSlot_.size())
            rowOfSlot_.resize(std::max(s + 1, rowOfSlot_.size() * 2), -1);
        rowOfSlot_[s] = static_cast<std::int32_t>(i);
    }
    indexedUpTo_ = rows_.size();
    return trusted();
}

void TreeOutline::rebuild(const JSONTree &tree)
{
    const NodeID root = tree.root();
    expanded_.insert(root);
    rows_ = list(root, 0, TreeRow::Label::root(), false, tree);
    indexedUpTo_ = 0;
}

void TreeOutline::refresh(NodeID node, const JSONTree &tree)
{
    if (node.raw == 0) {
        rebuild(tree);
        return;
    }
    auto first = rowIndex(node);
    if (!first)
        return;
    const std::int64_t depth = rows_[*first].depth;
    std::size_t end = *first + 1;
    if (depth == 0)
        end = rows_.size(); // the root's range is every row
    while (end < rows_.size() && rows_[end].depth > depth)
        ++end;
    auto parent = tree.parent(node);
    if (!parent) {
        replaceRows(*first, end, {});
        return;
    }
    TreeRow::Label label = rows_[*first].label;
    bool isDuplicateKey = rows_[*first].isDuplicateKey;
    if (label.type() == TreeRow::Label::Case::key && tree.kind(*parent) == NodeKind::object) {
        std::string_view key = tree.key(node);
        isDuplicateKey = membersWithKey(tree, *parent, key) > 1;
        label = TreeRow::Label::key(std::string(key));
    }
    replaceRows(*first, end, list(node, depth, std::move(label), isDuplicateKey, tree));
}

void TreeOutline::setExpanded(NodeID node, bool expand, bool recursive, const JSONTree &tree)
{
    if (!isContainer(tree.kind(node)))
        return;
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
    refresh(node, tree);
}

void TreeOutline::reveal(NodeID node, const JSONTree &tree)
{
    std::optional<NodeID> topmostAdded;
    for (auto p = tree.parent(node); p && p->raw != 0; p = tree.parent(*p)) {
        if (expanded_.insert(*p).second)
            topmostAdded = *p;
    }
    if (!topmostAdded)
        return;
    auto above = tree.parent(*topmostAdded);
    refresh(above ? *above : NodeID {0}, tree);
}

void TreeOutline::update(std::span<const TreeEdit> edits, const JSONTree &tree)
{
    std::vector<NodeID> toRefresh;
    std::vector<std::pair<NodeID, std::vector<std::string>>> renamed;
    for (const TreeEdit &edit : edits) {
        switch (edit.type()) {
        case TreeEdit::Case::setKey: {
            auto it = std::find_if(renamed.begin(), renamed.end(),
                [&](const auto &entry) { return entry.first == edit.node(); });
            if (it == renamed.end())
                it = renamed.insert(renamed.end(), {edit.node(), {}});
            it->second.push_back(edit.key());
            break;
        }
        case TreeEdit::Case::setValue:
            toRefresh.push_back(edit.node());
            break;
        case TreeEdit::Case::insert:
            toRefresh.push_back(edit.parent());
            break;
        case TreeEdit::Case::remove:
            break; // its matching insert covers it
        }
    }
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
                const std::size_t n = membersWithKey(tree, *parent, k);
                if (detail::canonicallyEqual(k, current) ? n == 2 : n == 1) {
                    marksChange = true;
                    break;
                }
            }
        }
        toRefresh.push_back(marksChange ? *parent : node);
    }
    std::unordered_set<NodeID> done;
    for (NodeID node : toRefresh)
        if (done.insert(node).second)
            refresh(node, tree);
}

std::size_t TreeOutline::rowBytes() const
{
    std::size_t bytes = rows_.capacity() * sizeof(TreeRow);
    for (const TreeRow &row : rows_) {
        if (row.value.capacity() > 15)
            bytes += row.value.capacity() + 1;
        if (row.label.key().capacity() > 15)
            bytes += row.label.key().capacity() + 1;
    }
    return bytes;
}

} // namespace jsoncore

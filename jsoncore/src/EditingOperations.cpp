#include "TreeStorage.h"
#include "Unicode.h"

#include <jsoncore/JSONScalar.h>
#include <jsoncore/JSONTree.h>

#include <cassert>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace jsoncore {

using detail::Node;
using detail::TreeStorage;

namespace {

// A member or element that editing may move, duplicate or delete: not the root, and listed by
// its parent. Its parent and position.
std::optional<std::pair<NodeID, std::int64_t>> placeInParent(const JSONTree &tree, NodeID node)
{
    if (node == tree.root())
        return std::nullopt;
    auto parent = tree.parent(node);
    if (!parent)
        return std::nullopt;
    auto index = tree.indexInParent(node);
    if (!index)
        return std::nullopt;
    return std::pair {*parent, *index};
}

} // namespace

std::string JSONTree::uniqueKey(std::string_view baseKey, NodeID parent) const
{
    std::unordered_set<std::string> taken;
    for (NodeID child : children(parent))
        taken.insert(detail::comparisonForm(key(child)));
    auto isTaken = [&](std::string_view k) { return taken.contains(detail::comparisonForm(k)); };
    if (!isTaken(baseKey))
        return std::string(baseKey);
    for (std::int64_t n = 2;; ++n) {
        std::string candidate = std::string(baseKey) + ' ' + std::to_string(n);
        if (!isTaken(candidate))
            return candidate;
    }
}

std::optional<TreeChange> JSONTree::place(
    NodeID node, NodeID near, bool asChild, std::string_view baseKey)
{
    NodeID parent;
    std::int64_t position;
    if ((asChild || near == root()) && isContainer(kind(near))) {
        parent = near;
        position = static_cast<std::int64_t>(children(near).size());
    } else {
        auto place = placeInParent(*this, near);
        if (!place)
            return std::nullopt;
        parent = place->first;
        position = place->second + 1;
    }
    if (kind(parent) == NodeKind::object)
        setKey(node, uniqueKey(baseKey, parent));
    return TreeChange {{TreeEdit::insert(node, parent, position)}, node};
}

std::optional<TreeChange> JSONTree::changeForInsert(NodeID near, bool asChild)
{
    NodeID node = append(NodeKind::string, "", "");
    return place(node, near, asChild, "clave");
}

std::optional<TreeChange> JSONTree::changeForPaste(
    const JSONTree &pasted, NodeID near, bool asChild)
{
    NodeID node = appendCopy(pasted.root(), pasted, std::nullopt);
    return place(node, near, asChild, "pegado");
}

std::optional<TreeChange> JSONTree::changeForDuplicate(NodeID node)
{
    auto place = placeInParent(*this, node);
    if (!place)
        return std::nullopt;
    auto [parent, position] = *place;
    // Copying straight from this tree gives the same nodes as going through subtree(at:), once.
    NodeID copy = appendCopy(node, *this, std::nullopt);
    if (kind(parent) == NodeKind::object)
        setKey(copy, uniqueKey(std::string(key(node)) + " copia", parent));
    return TreeChange {{TreeEdit::insert(copy, parent, position + 1)}, copy};
}

std::optional<TreeChange> JSONTree::changeForMove(NodeID node, std::int64_t by)
{
    auto place = placeInParent(*this, node);
    if (!place)
        return std::nullopt;
    auto [parent, position] = *place;
    const auto count = static_cast<std::int64_t>(children(parent).size());
    const std::int64_t target = position + by;
    if (target < 0 || target == position || target >= count)
        return std::nullopt;
    return TreeChange {{TreeEdit::remove(node), TreeEdit::insert(node, parent, target)}, node};
}

std::optional<TreeChange> JSONTree::changeForDelete(NodeID node) const
{
    auto place = placeInParent(*this, node);
    if (!place)
        return std::nullopt;
    auto [parent, position] = *place;
    auto siblings = children(parent);
    const auto count = static_cast<std::int64_t>(siblings.size());
    NodeID focus = parent;
    if (position + 1 < count)
        focus = siblings[static_cast<std::size_t>(position + 1)];
    else if (position >= 1)
        focus = siblings[static_cast<std::size_t>(position - 1)];
    return TreeChange {{TreeEdit::remove(node)}, focus};
}

std::optional<TreeChange> JSONTree::changeForType(NodeID node, NodeKind to)
{
    const NodeKind from = kind(node);
    if (from == to)
        return std::nullopt;
    std::string scalarText = JSONScalar::convert(scalar(node), from, to);
    if (!isContainer(from) && !isContainer(to))
        return TreeChange {{TreeEdit::setValue(node, to, std::move(scalarText))}, node};
    // Into or out of a container the node is replaced; the old one keeps its children while
    // unlinked, so undo brings it back whole. The root can be replaced too (its parent is the
    // sentinel).
    auto parent = this->parent(node);
    auto position = indexInParent(node);
    if (!parent || !position)
        return std::nullopt;
    NodeID replacement = append(to, key(node), isContainer(to) ? "" : scalarText);
    return TreeChange {
        {TreeEdit::remove(node), TreeEdit::insert(replacement, *parent, *position)}, replacement};
}

JSONTree JSONTree::subtree(NodeID node) const
{
    auto storage = std::make_shared<TreeStorage>();
    storage->setContainer(storage->nodes.emplace_back(), NodeKind::array); // the sentinel
    JSONTree copy = detail::TreeAccess::make(std::move(storage));
    NodeID root = copy.appendCopy(node, *this, NodeID {0});
    copy.mutableStorage().nodeCount = copy.subtreeSize(root);
    return copy;
}

NodeID JSONTree::appendCopy(NodeID source, const JSONTree &from, std::optional<NodeID> parent)
{
    // Pre-order with an explicit stack of (source node, parent of its copy).
    std::vector<std::pair<NodeID, std::optional<NodeID>>> stack {{source, parent}};
    const NodeID first {static_cast<std::int32_t>(slotCount())};
    const bool self = &from == this;
    // Another tree may share our table (a copy of this one): writing gives us our own first.
    const std::shared_ptr<TreeStorage> keepAlive = self ? nullptr : from.storage_;
    TreeStorage &st = mutableStorage();
    const TreeStorage &src = self ? st : *keepAlive;
    if (src.source && !st.source)
        st.source = src.source; // texts of the source tree then need no copy
    while (!stack.empty()) {
        auto [id, copyParent] = stack.back();
        stack.pop_back();
        // By value: appending below may move the table `src` lives in.
        const Node n = src.nodes[static_cast<std::size_t>(id.raw)];
        assert(st.nodes.size() < static_cast<std::size_t>(maxSlots));
        const NodeID copyId {static_cast<std::int32_t>(st.nodes.size())};
        Node copyNode;
        copyNode.parent = copyParent ? copyParent->raw : detail::noParent;
        // Inline texts are copied into the words before the tables grow.
        st.setKey(copyNode, src.key(n));
        if (isContainer(n.kind()))
            st.setContainer(copyNode, n.kind());
        else
            st.setScalar(copyNode, n.kind(), src.scalar(n));
        st.nodes.push_back(copyNode);
        if (copyParent)
            detail::linkChild(st, copyParent->raw, copyId);
        // Read after linking, which may have moved the lists of this very table.
        auto kids = src.children(src.nodes[static_cast<std::size_t>(id.raw)]);
        for (std::size_t i = kids.size(); i-- > 0;)
            stack.emplace_back(kids[i], copyId);
    }
    return first;
}

} // namespace jsoncore

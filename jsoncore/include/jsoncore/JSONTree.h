// JSONTree: one JSON value as a flat table of node records addressed by NodeID.
//
// Slot 0 is a hidden sentinel (an array) whose only child is the root value. Nodes are never
// deleted: detach() only unlinks a subtree, so attach() can link the very same nodes back and
// every id stays valid for the life of the tree value.
//
//   JSONTree tree(NodeKind::object, "");          // {}
//   NodeID n = tree.append(NodeKind::number, "a", "1");
//   tree.attach(n, tree.root(), 0);               // {"a":1}
//   auto where = tree.detach(n);                  // {root, 0}; {} again
//
// A tree is a value: copies share the node table until one of them is modified. No operation
// recurses, so nesting depth is bounded by memory only.
//
// Views returned by key(), scalar() and children() stay valid until the tree is next modified.
#pragma once

#include <jsoncore/NodeKind.h>
#include <jsoncore/TreeEdit.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jsoncore {

namespace detail {
struct TreeStorage;
struct TreeAccess;
} // namespace detail

class JSONTree
{
public:
    // Ids are signed 32-bit: a tree holds at most this many slots, the sentinel included.
    static constexpr std::int64_t maxSlots = 2'147'483'647;

    // A tree of two slots: the sentinel and a root value of this kind and scalar, no key.
    JSONTree(NodeKind kind, std::string_view scalar);

    // The first child of the sentinel.
    NodeID root() const;

    NodeKind kind(NodeID id) const;
    std::string_view key(NodeID id) const;
    std::string_view scalar(NodeID id) const;
    std::span<const NodeID> children(NodeID id) const;
    // Absent for the sentinel and for unlinked nodes.
    std::optional<NodeID> parent(NodeID id) const;

    // Live nodes: reachable from the root, root included, sentinel excluded.
    std::int64_t nodeCount() const;
    // Slots in the table, the sentinel and unlinked nodes included.
    std::int64_t slotCount() const;

    // Position in the parent's children, searched by id from the front.
    std::optional<std::int64_t> indexInParent(NodeID id) const;
    // Has a parent and that parent is an object (false for the root value).
    bool isInObject(NodeID id) const;
    // Nodes under id, id included.
    std::int64_t subtreeSize(NodeID id) const;

    // Where the node sits, as one line: $ for the root (and for an unlinked node), then .name
    // for a member whose key is an ASCII identifier, ["name"] for any other member and [n] for
    // an element: $.a.b[1]["c d"].
    std::string path(NodeID id) const;
    // The same place as a JSONPath normalized path: $ then ['name'] or [n] for every step, a name
    // in single quotes with \\ and \' for backslash and quote, \b \f \n \r \t, \u00xx (lower case)
    // for the other controls and everything else as it is: $['a']['b'][1]['c d'].
    std::string normalizedPath(NodeID id) const;

    // Adds an unlinked node at the end of the table; nodeCount does not change.
    NodeID append(NodeKind kind, std::string_view key, std::string_view scalar);
    // Links the unlinked node as child number position (0…child count) of parent and returns
    // the size of its subtree, which nodeCount grows by.
    std::int64_t attach(NodeID node, NodeID parent, std::int64_t position);
    // Unlinks the node and returns (former parent, former position), exactly what attach()
    // needs to undo it; nothing when the node is not linked.
    std::optional<std::pair<NodeID, std::int64_t>> detach(NodeID node);

    // Gives a node a key; gives a node that is not a container a scalar kind and text.
    void setKey(NodeID node, std::string_view key);
    void setValue(NodeID node, NodeKind kind, std::string_view scalar);

    // Applies the edits in order and returns the list that undoes them, last edit first.
    // Applying that list restores the tree and nodeCount and returns the first list again.
    std::vector<TreeEdit> apply(std::span<const TreeEdit> edits);

    // Editing operations: a user's intent as a TreeChange, or none when refused. They append
    // the nodes they add unlinked (never changing what is visible); the caller applies the
    // change. A refusal after an append leaves an unreachable node behind, which is harmless.
    std::optional<TreeChange> changeForInsert(NodeID near, bool asChild);
    std::optional<TreeChange> changeForPaste(const JSONTree &pasted, NodeID near, bool asChild);
    std::optional<TreeChange> changeForDuplicate(NodeID node);
    std::optional<TreeChange> changeForMove(NodeID node, std::int64_t by);
    std::optional<TreeChange> changeForDelete(NodeID node) const;
    std::optional<TreeChange> changeForType(NodeID node, NodeKind kind);

    // As child (or below a root container): last child of `near`; otherwise right after it.
    // Under an object the node gets uniqueKey(baseKey).
    std::optional<TreeChange> place(
        NodeID node, NodeID near, bool asChild, std::string_view baseKey);
    // baseKey, or "baseKey 2", "baseKey 3", … : the first no child of parent has.
    std::string uniqueKey(std::string_view baseKey, NodeID parent) const;
    // A new tree whose root value is a copy of the node's subtree.
    JSONTree subtree(NodeID node) const;
    // Appends a copy of source's subtree in `from`, linked under parent when given (without
    // counting it: an unlinked parent stays unlinked), else unlinked. Returns the copy's id.
    NodeID appendCopy(NodeID source, const JSONTree &from, std::optional<NodeID> parent);

    // Root values structurally equal; texts compared under canonical equivalence. Ids, unlinked
    // slots and the keys of array elements do not take part.
    friend bool operator==(const JSONTree &a, const JSONTree &b);

    // Bytes this tree holds of its own: node table, children lists and copied texts, as
    // allocated (capacity, not the part in use). The source text that unescaped strings point
    // into is counted separately.
    std::size_t ownedBytes() const;
    std::size_t sharedSourceBytes() const;

private:
    friend struct detail::TreeAccess;
    explicit JSONTree(std::shared_ptr<detail::TreeStorage> storage);
    detail::TreeStorage &mutableStorage();

    std::shared_ptr<detail::TreeStorage> storage_;
};

} // namespace jsoncore

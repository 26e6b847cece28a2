/*
 * Holds a JSON document as flat tables: nodes are slots addressed by index, and each container's
 * children are a run of ids in one shared pool. Slot 0 is a hidden array whose first child is the
 * document's root, so the root is read, detached and attached like an ordinary child. Editing goes
 * in steps: append makes an unlinked node, attach links it and counts its subtree, and detach
 * unlinks it but leaves its slot in place. Tree values share their tables until one is edited;
 * each editing method first obtains a private copy through mutableStorage, and references into the
 * tables must be taken after that call.
 */
#include "TreeStorage.h"
#include "Unicode.h"

#include <jsoncore/JSONTree.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <vector>

namespace jsoncore {

using detail::ChildList;
using detail::Node;
using detail::TreeStorage;

namespace {

// A text that may point into the tree about to change: small ones are copied out first, large
// ones live in a source or an arena that the change does not move.
struct HeldText
{
    char bytes[detail::inlineTextCapacity];
    std::string_view text;

    // For a short input, text views this object's own bytes, so it must not outlive the object,
    // and a copied HeldText would still point at the first one.
    explicit HeldText(std::string_view t)
    {
        if (t.size() <= detail::inlineTextCapacity) {
            std::copy(t.begin(), t.end(), bytes);
            text = {bytes, t.size()};
        } else {
            text = t;
        }
    }
};

// Rewrites every list at its exact size; only needed if abandoned lists fill 32-bit offsets.
void compactPool(TreeStorage &st)
{
    // The old pool stays intact until the final move, because each kids span still reads from it
    // while the lists are rewritten.
    std::vector<NodeID> pool;
    pool.reserve(st.nodes.size());
    for (Node &n : st.nodes) {
        if (!isContainer(n.kind()))
            continue;
        auto kids = st.children(n);
        auto begin = static_cast<std::uint32_t>(pool.size());
        pool.insert(pool.end(), kids.begin(), kids.end());
        // Capacity equals count afterwards, so the next insertion into any of these lists has to
        // grow it.
        st.setChildren(n, begin, static_cast<std::uint32_t>(kids.size()),
            static_cast<std::uint32_t>(kids.size()));
    }
    st.pool = std::move(pool);
}

// Links child at position, moving later siblings one place right. It sets neither the child's
// parent nor nodeCount; callers do that where needed.
void insertChild(TreeStorage &st, std::int32_t parent, std::uint32_t position, NodeID child)
{
    Node *p = &st.nodes[static_cast<std::size_t>(parent)];
    const ChildList list = st.list(*p);
    const std::uint32_t count = list.count;
    std::uint32_t capacity = list.capacity;
    if (count == capacity) {
        // Capacity runs 0, 4, 8, 16 and so on, which keeps repeated appends cheap on average.
        std::uint32_t grown = std::max<std::uint32_t>(4, count * 2);
        if (st.pool.size() + grown > std::numeric_limits<std::uint32_t>::max()) {
            compactPool(st);
            p = &st.nodes[static_cast<std::size_t>(parent)];
        }
        // Read again rather than taken from list, since compaction may have moved the run.
        std::uint32_t begin = st.list(*p).begin;
        if (count > 0 && begin + capacity == st.pool.size()) {
            // The list ends the pool: it grows where it is.
            st.pool.resize(st.pool.size() + (grown - capacity));
        } else {
            // The run moves to the pool's end and its old slots are abandoned. For example, 4
            // children at 10 in a pool of 30 go to 30, and the pool becomes 38 long.
            auto fresh = static_cast<std::uint32_t>(st.pool.size());
            st.pool.resize(st.pool.size() + grown);
            std::copy_n(st.pool.begin() + begin, count, st.pool.begin() + fresh);
            begin = fresh;
        }
        st.setChildren(*p, begin, count, grown);
        capacity = grown;
    }
    const std::uint32_t begin = st.list(*p).begin;
    auto first = st.pool.begin() + begin;
    // Copied from the back because the ranges overlap. With 3 children and position 1, slots 2 and
    // 1 move to 3 and 2, then slot 1 takes the new id. The growth above guarantees the extra slot.
    std::copy_backward(first + position, first + count, first + count + 1);
    first[position] = child;
    st.setChildren(*p, begin, count + 1, capacity);
}

// Counts start itself plus all its descendants, so a leaf gives 1. The explicit stack keeps deep
// nesting off the call stack.
std::int64_t subtreeSizeIn(const TreeStorage &st, NodeID start)
{
    std::int64_t count = 1;
    std::vector<NodeID> stack;
    auto kids = st.children(st.nodes[static_cast<std::size_t>(start.raw)]);
    stack.assign(kids.begin(), kids.end());
    while (!stack.empty()) {
        NodeID current = stack.back();
        stack.pop_back();
        ++count;
        auto more = st.children(st.nodes[static_cast<std::size_t>(current.raw)]);
        stack.insert(stack.end(), more.begin(), more.end());
    }
    return count;
}

} // namespace

// Appends child as the last entry of parent's list, leaving the child's parent field and nodeCount
// as they are.
void detail::linkChild(TreeStorage &st, std::int32_t parent, NodeID child)
{
    insertChild(st, parent, st.childCount(st.nodes[static_cast<std::size_t>(parent)]), child);
}

JSONTree::JSONTree(NodeKind kind, std::string_view scalar)
    : storage_(std::make_shared<TreeStorage>())
{
    assert(!isContainer(kind) || scalar.empty());
    TreeStorage &st = *storage_;
    st.nodes.resize(2);
    st.pool = {NodeID {1}};
    st.setContainer(st.nodes[0], NodeKind::array);
    st.setChildren(st.nodes[0], 0, 1, 1);
    Node &root = st.nodes[1];
    root.parent = 0;
    if (isContainer(kind))
        st.setContainer(root, kind);
    else
        st.setScalar(root, kind, scalar);
    // The hidden array in slot 0 is not counted.
    st.nodeCount = 1;
}

// Adopts tables that are already filled; root() relies on slot 0 being the hidden array with the
// root as its first child.
JSONTree::JSONTree(std::shared_ptr<detail::TreeStorage> storage) : storage_(std::move(storage)) { }

namespace {

// A table's copy with room to grow: the edit that made the copy appends to it next, and a copy
// as tight as a parsed table would move all of it again at once.
template<typename T>
std::vector<T> withRoom(const std::vector<T> &from)
{
    std::vector<T> copy;
    // A table of 800 entries gets room for 964: 800 + 100 + 64. The assign below fits in that, so
    // it keeps the reservation.
    copy.reserve(from.size() + from.size() / 8 + 64);
    copy.assign(from.begin(), from.end());
    return copy;
}

} // namespace

TreeStorage &JSONTree::mutableStorage()
{
    // Copy on write: the table is shared with other values until this one changes.
    if (storage_.use_count() != 1) {
        // Stays valid while the copy is built, as storage_ is replaced only once the new tables
        // are complete.
        const TreeStorage &from = *storage_;
        storage_ = std::make_shared<TreeStorage>(TreeStorage {withRoom(from.nodes),
            withRoom(from.keys), withRoom(from.pool), withRoom(from.lists), withRoom(from.texts),
            from.source, from.arena, from.nodeCount});
    }
    return *storage_;
}

// Bounds-checked slot access, in builds with assertions only. The argument is evaluated more than
// once, so it must have no side effects.
#define NODE(id)                                                                                   \
    (assert((id).raw >= 0 && (id).raw < slotCount()),                                              \
        storage_->nodes[static_cast<std::size_t>((id).raw)])

NodeID JSONTree::root() const
{
    const Node &sentinel = storage_->nodes.at(0);
    assert(storage_->childCount(sentinel) > 0);
    // After the root is detached this has no entry to read until another node is attached to slot
    // 0.
    return storage_->pool[storage_->list(sentinel).begin];
}

NodeKind JSONTree::kind(NodeID id) const
{
    return NODE(id).kind();
}
std::string_view JSONTree::key(NodeID id) const
{
    return storage_->key(NODE(id));
}
std::string_view JSONTree::scalar(NodeID id) const
{
    return storage_->scalar(NODE(id));
}
std::span<const NodeID> JSONTree::children(NodeID id) const
{
    return storage_->children(NODE(id));
}

// For the root this gives slot 0, not nullopt; only a node that is not linked has no parent.
std::optional<NodeID> JSONTree::parent(NodeID id) const
{
    std::int32_t p = NODE(id).parent;
    if (p == detail::noParent)
        return std::nullopt;
    return NodeID {p};
}

std::int64_t JSONTree::nodeCount() const
{
    return storage_->nodeCount;
}
// Includes slot 0 and detached nodes, so it bounds valid ids and can exceed nodeCount().
std::int64_t JSONTree::slotCount() const
{
    return static_cast<std::int64_t>(storage_->nodes.size());
}

std::optional<std::int64_t> JSONTree::indexInParent(NodeID id) const
{
    auto p = parent(id);
    if (!p)
        return std::nullopt;
    auto kids = children(*p);
    // A linear scan, so the cost grows with the number of siblings.
    auto it = std::find(kids.begin(), kids.end(), id);
    if (it == kids.end())
        return std::nullopt;
    return it - kids.begin();
}

bool JSONTree::isInObject(NodeID id) const
{
    auto p = parent(id);
    return p && kind(*p) == NodeKind::object;
}

std::int64_t JSONTree::subtreeSize(NodeID id) const
{
    (void)NODE(id);
    return subtreeSizeIn(*storage_, id);
}

NodeID JSONTree::append(NodeKind kind, std::string_view key, std::string_view scalar)
{
    assert(!isContainer(kind) || scalar.empty());
    // Both are held before the first write, since a caller may pass views that key() or scalar()
    // returned from this very tree.
    HeldText heldKey(key), heldScalar(scalar);
    TreeStorage &st = mutableStorage();
    assert(st.nodes.size() < static_cast<std::size_t>(maxSlots));
    // The new id is the next free slot. The node joins no list and nodeCount stays unchanged until
    // attach.
    NodeID id {static_cast<std::int32_t>(st.nodes.size())};
    Node &n = st.nodes.emplace_back();
    st.setKey(n, heldKey.text);
    if (isContainer(kind))
        st.setContainer(n, kind);
    else
        st.setScalar(n, kind, heldScalar.text);
    return id;
}

void JSONTree::setKey(NodeID node, std::string_view key)
{
    (void)NODE(node);
    HeldText held(key);
    TreeStorage &st = mutableStorage();
    st.setKey(st.nodes[static_cast<std::size_t>(node.raw)], held.text);
}

void JSONTree::setValue(NodeID node, NodeKind kind, std::string_view scalar)
{
    // Only scalar to scalar: a container's children would otherwise be left linked under a value.
    assert(!isContainer(NODE(node).kind()) && !isContainer(kind));
    HeldText held(scalar);
    TreeStorage &st = mutableStorage();
    st.setScalar(st.nodes[static_cast<std::size_t>(node.raw)], kind, held.text);
}

std::int64_t JSONTree::attach(NodeID node, NodeID parent, std::int64_t position)
{
    assert(NODE(node).parent == detail::noParent);
    assert(isContainer(NODE(parent).kind()));
    assert(position >= 0 && position <= static_cast<std::int64_t>(children(parent).size()));
    TreeStorage &st = mutableStorage();
    insertChild(st, parent.raw, static_cast<std::uint32_t>(position), node);
    st.nodes[static_cast<std::size_t>(node.raw)].parent = parent.raw;
    std::int64_t size = subtreeSizeIn(st, node);
    // The whole subtree is added, mirroring what detach subtracts, so moving a node leaves the
    // total unchanged.
    st.nodeCount += size;
    return size;
}

// Returns the former parent and index, which are what attach needs to put the node back. The node
// keeps its own children.
std::optional<std::pair<NodeID, std::int64_t>> JSONTree::detach(NodeID node)
{
    auto position = indexInParent(node);
    if (!position)
        return std::nullopt;
    NodeID former {NODE(node).parent};
    TreeStorage &st = mutableStorage();
    Node &p = st.nodes[static_cast<std::size_t>(former.raw)];
    auto kids = st.mutableChildren(p);
    // Closes the gap: removing index 1 of 3 moves the last id to slot 1, and the count drops to 2
    // while the capacity stays for later insertions.
    std::copy(kids.begin() + *position + 1, kids.end(), kids.begin() + *position);
    const ChildList list = st.list(p);
    st.setChildren(p, list.begin, list.count - 1, list.capacity);
    st.nodes[static_cast<std::size_t>(node.raw)].parent = detail::noParent;
    st.nodeCount -= subtreeSizeIn(st, node);
    return std::pair {former, *position};
}

#undef NODE

bool operator==(const JSONTree &a, const JSONTree &b)
{
    const TreeStorage &sa = *a.storage_;
    const TreeStorage &sb = *b.storage_;
    if (&sa == &sb)
        return true;
    // Pairs of ids, because equal documents may keep the same value in different slots.
    std::vector<std::pair<NodeID, NodeID>> stack {{a.root(), b.root()}};
    while (!stack.empty()) {
        auto [ia, ib] = stack.back();
        stack.pop_back();
        const Node &na = sa.nodes[static_cast<std::size_t>(ia.raw)];
        const Node &nb = sb.nodes[static_cast<std::size_t>(ib.raw)];
        // Equal child counts are settled here, which lets the loop below index both lists with one
        // i.
        if (na.kind() != nb.kind() || sa.childCount(na) != sb.childCount(nb)
            || !detail::canonicallyEqual(sa.scalar(na), sb.scalar(nb)))
            return false;
        auto ka = sa.children(na);
        auto kb = sb.children(nb);
        // Keys matter only for members of objects. Children are paired by position, so the same
        // members in another order compare unequal.
        bool keyed = na.kind() == NodeKind::object;
        for (std::size_t i = 0; i < ka.size(); ++i) {
            if (keyed
                && !detail::canonicallyEqual(sa.key(sa.nodes[static_cast<std::size_t>(ka[i].raw)]),
                    sb.key(sb.nodes[static_cast<std::size_t>(kb[i].raw)])))
                return false;
            stack.emplace_back(ka[i], kb[i]);
        }
    }
    return true;
}

std::size_t JSONTree::ownedBytes() const
{
    const TreeStorage &st = *storage_;
    // Capacities rather than sizes, so spare room counts too. The source text is left to
    // sharedSourceBytes().
    return sizeof(TreeStorage) + st.nodes.capacity() * sizeof(Node)
        + st.keys.capacity() * sizeof(st.keys[0]) + st.pool.capacity() * sizeof(NodeID)
        + st.lists.capacity() * sizeof(detail::ChildList)
        + st.texts.capacity() * sizeof(st.texts[0]) + st.arena.reservedBytes();
}

std::size_t JSONTree::sharedSourceBytes() const
{
    return storage_->source ? storage_->source->size() : 0;
}

} // namespace jsoncore

/*
 * Checks how JSONTree stores nodes in a table of slots, links them into a tree and keeps copies
 * independent. Slot 0 is a sentinel array that holds the root, and append adds a slot that belongs
 * to the document only once attach links it. The parent and index returned by detach are what
 * attach needs to put the node back, which is the basis of undo. Slots are not freed, so ids
 * remain usable after a detach. The tests compare slotCount, nodeCount and the compact text to
 * catch links and counters that drift apart.
 */
#include <jsoncore/JSONTree.h>

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::compact;
using test::countReachable;
using test::parseOK;

// The sentinel is a real slot, so it adds one to slotCount, but nodeCount leaves it out.
constexpr NodeID sentinel {0};

// Copies the ids out of the span, so a list taken before an edit can still be compared after it.
std::vector<NodeID> childList(const JSONTree &tree, NodeID id)
{
    auto span = tree.children(id);
    return {span.begin(), span.end()};
}

// ---- NodeKind and NodeID ----------------------------------------------------------------------

TEST(NodeKindTest, RawValuesOrderAndNames)
{
    struct Row
    {
        NodeKind kind;
        std::uint8_t raw;
        std::string_view shown;
        bool container;
    };
    const Row rows[] = {
        {NodeKind::object, 0, "Objeto", true},
        {NodeKind::array, 1, "Arreglo", true},
        {NodeKind::string, 2, "Texto", false},
        {NodeKind::number, 3, "Número", false},
        {NodeKind::bool_, 4, "Booleano", false},
        {NodeKind::null, 5, "Nulo", false},
    };
    // The raw values are converted from and to std::uint8_t, so the enum has to fit in one byte.
    static_assert(sizeof(NodeKind) == 1);
    // This has to stop the test on failure, because the loop indexes allKinds up to the length of
    // `rows`.
    ASSERT_EQ(allKinds.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].shown);
        EXPECT_EQ(allKinds[i], rows[i].kind) << "allKinds follows the raw values";
        EXPECT_EQ(rawValue(rows[i].kind), rows[i].raw);
        EXPECT_EQ(nodeKindFromRaw(rows[i].raw), rows[i].kind);
        EXPECT_EQ(displayName(rows[i].kind), rows[i].shown);
        EXPECT_EQ(isContainer(rows[i].kind), rows[i].container);
    }
}

TEST(NodeKindTest, NoKindAboveFive)
{
    // 6 is the first value after null, which is 5, and 255 is the largest that a std::uint8_t can
    // hold.
    for (int raw : {6, 7, 100, 255})
        EXPECT_EQ(nodeKindFromRaw(static_cast<std::uint8_t>(raw)), std::nullopt) << raw;
}

TEST(NodeIDTest, EqualityAndHashUseRawAlone)
{
    EXPECT_EQ(NodeID {3}, NodeID {3});
    EXPECT_NE(NodeID {3}, NodeID {4});
    // Equal ids must hash alike for the set below to drop the second NodeID {1}. Nothing here
    // requires different ids to have different hashes.
    EXPECT_EQ(std::hash<NodeID> {}(NodeID {7}), std::hash<NodeID> {}(NodeID {7}));
    std::unordered_set<NodeID> ids {NodeID {1}, NodeID {2}, NodeID {1}};
    EXPECT_EQ(ids.size(), 2u);
}

// ---- Construction ------------------------------------------------------------------------------

TEST(NodeTreeTest, ConstructedTreeIsSentinelPlusRoot)
{
    JSONTree tree(NodeKind::object, "");
    // Two slots, the sentinel and the root, but one live node.
    EXPECT_EQ(tree.slotCount(), 2);
    EXPECT_EQ(tree.nodeCount(), 1);
    EXPECT_EQ(tree.root(), NodeID {1});
    EXPECT_TRUE(tree.children(tree.root()).empty());
    EXPECT_EQ(tree.kind(tree.root()), NodeKind::object);
    EXPECT_EQ(tree.key(tree.root()), "");
    EXPECT_EQ(tree.scalar(tree.root()), "");
    EXPECT_EQ(tree.parent(tree.root()), sentinel) << "the root value hangs under the sentinel";

    EXPECT_EQ(tree.kind(sentinel), NodeKind::array);
    // The sentinel alone has no parent in a new tree, so walking up from the root ends there.
    EXPECT_EQ(tree.parent(sentinel), std::nullopt);
    EXPECT_EQ(childList(tree, sentinel), std::vector<NodeID> {NodeID {1}});
    EXPECT_EQ(compact(tree), "{}");
}

TEST(NodeTreeTest, ConstructedScalarRootKeepsItsText)
{
    // Longer than any inline buffer, so the text must be owned by the tree.
    std::string text = "a scalar text that is longer than a small buffer";
    JSONTree tree(NodeKind::string, text);
    // Overwriting with the same length lets the string reuse its buffer, so a tree that had kept a
    // view of it would now read '#' characters.
    text.assign(text.size(), '#');
    EXPECT_EQ(tree.scalar(tree.root()), "a scalar text that is longer than a small buffer");
    // The number stays as written and is not normalised to -500. The temporary tree lives until
    // the whole expression ends, so the view returned by scalar is still valid during the
    // comparison.
    EXPECT_EQ(JSONTree(NodeKind::number, "-0.50E+3").scalar(NodeID {1}), "-0.50E+3");
}

// ---- append / attach / detach ---------------------------------------------------------------

TEST(NodeTreeTest, AppendAddsAnUnlinkedSlotAtTheEnd)
{
    JSONTree tree(NodeKind::object, "");
    std::string key = "a member name longer than eight bytes";
    std::string scalar = "and a value that is longer too";
    NodeID id = tree.append(NodeKind::string, key, scalar);
    // Both source strings are emptied before the node is read, so the texts checked below have to
    // come from the tree.
    key.clear();
    scalar.clear();

    EXPECT_EQ(id, NodeID {2}) << "the previous size of the table";
    EXPECT_EQ(tree.slotCount(), 3);
    EXPECT_EQ(tree.nodeCount(), 1) << "an appended node is not live";
    EXPECT_EQ(tree.parent(id), std::nullopt);
    EXPECT_EQ(tree.kind(id), NodeKind::string);
    EXPECT_EQ(tree.key(id), "a member name longer than eight bytes");
    EXPECT_EQ(tree.scalar(id), "and a value that is longer too");
    EXPECT_TRUE(tree.children(tree.root()).empty());
    // An unlinked slot still takes up an id, so the next one is 3 although nothing has been
    // attached.
    EXPECT_EQ(tree.append(NodeKind::null, "", ""), NodeID {3});
}

TEST(NodeTreeTest, AttachLinksAndCountsTheWholeSubtree)
{
    JSONTree tree(NodeKind::object, "");
    NodeID list = tree.append(NodeKind::array, "list", "");
    EXPECT_EQ(tree.attach(list, tree.root(), 0), 1);
    EXPECT_EQ(tree.nodeCount(), 2);
    EXPECT_EQ(tree.parent(list), tree.root());

    NodeID one = tree.append(NodeKind::number, "", "1");
    NodeID three = tree.append(NodeKind::number, "", "3");
    // Appended last but placed second, so ids and sibling order differ: the ids are 3, 4 and 5 for
    // one, three and two, and the children end up as 3, 5, 4. Code must not take document order
    // from the ids.
    NodeID two = tree.append(NodeKind::number, "", "2");
    EXPECT_EQ(tree.attach(one, list, 0), 1);
    EXPECT_EQ(tree.attach(three, list, 1), 1);
    // Inserting at index 1 pushes `three` from 1 to 2 and does not replace it.
    EXPECT_EQ(tree.attach(two, list, 1), 1) << "insertion in the middle";
    EXPECT_EQ(compact(tree), R"({"list":[1,2,3]})");
    EXPECT_EQ(tree.nodeCount(), 5);

    // A detached subtree comes back whole: attach reports and counts all of it.
    auto where = tree.detach(list);
    ASSERT_TRUE(where);
    // The list and its three numbers leave together, so the count drops from 5 to 1.
    EXPECT_EQ(tree.nodeCount(), 1);
    EXPECT_EQ(childList(tree, list), (std::vector<NodeID> {one, two, three}))
        << "the subtree stays intact beneath an unlinked node";
    // The size is counted from the node downwards, so it does not depend on the node being linked.
    EXPECT_EQ(tree.subtreeSize(list), 4);
    EXPECT_EQ(tree.attach(list, tree.root(), 0), 4);
    EXPECT_EQ(tree.nodeCount(), 5);
    EXPECT_EQ(compact(tree), R"({"list":[1,2,3]})");
}

TEST(NodeTreeTest, DetachOnlyChildOfRootAndAttachBack)
{
    JSONTree tree = parseOK("[1]");
    NodeID root = tree.root();
    NodeID one = tree.children(root)[0];

    auto where = tree.detach(one);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->first, root);
    EXPECT_EQ(where->second, 0);
    EXPECT_EQ(tree.nodeCount(), 1);
    // The three slots are the sentinel, the root and the detached number.
    EXPECT_EQ(tree.slotCount(), 3) << "detaching never frees a slot";
    EXPECT_EQ(tree.parent(one), std::nullopt);
    EXPECT_EQ(tree.scalar(one), "1");
    EXPECT_EQ(compact(tree), "[]");

    // The pair from detach goes back unchanged as the parent and index arguments of attach.
    EXPECT_EQ(tree.attach(one, where->first, where->second), 1);
    EXPECT_EQ(tree.nodeCount(), 2);
    EXPECT_EQ(compact(tree), "[1]");
}

TEST(NodeTreeTest, DetachOfUnlinkedNodeReturnsNothing)
{
    JSONTree tree = parseOK(R"({"a":[1,2],"b":3})");
    NodeID a = tree.children(tree.root())[0];
    ASSERT_TRUE(tree.detach(a));
    // Taken after the first detach, when only the root and b are live. A repeated detach must not
    // subtract the three nodes of `a` again.
    const auto count = tree.nodeCount();
    EXPECT_EQ(tree.detach(a), std::nullopt) << "already unlinked";
    EXPECT_EQ(tree.nodeCount(), count);

    NodeID fresh = tree.append(NodeKind::number, "", "9");
    EXPECT_EQ(tree.detach(fresh), std::nullopt) << "never linked";
    EXPECT_EQ(tree.detach(sentinel), std::nullopt) << "the sentinel has no parent";
    EXPECT_EQ(tree.nodeCount(), count);
    EXPECT_EQ(compact(tree), R"({"b":3})");
}

TEST(NodeTreeTest, DetachMovesLaterSiblingsUp)
{
    JSONTree tree = parseOK("[10,20,30,40]");
    std::vector<NodeID> before = childList(tree, tree.root());
    auto where = tree.detach(before[1]);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->second, 1);
    EXPECT_EQ(
        childList(tree, tree.root()), (std::vector<NodeID> {before[0], before[2], before[3]}));
    // The value 40 moves from index 3 to 2, because indexInParent gives the current position and
    // not the one at parsing time.
    EXPECT_EQ(tree.indexInParent(before[3]), 2);
}

// attach(detach(n)) must restore exactly the previous tree, for every node of a document,
// including members with duplicate keys, nested containers and the last child.
TEST(NodeTreeTest, DetachAndAttachAreExactInversesForEveryNode)
{
    const std::string text
        = R"({"a":[1,{"x":null,"x":true},[]],"a":"dup","b":{"c":[[],{}]},"z":0})";
    const JSONTree original = parseOK(text);
    const auto slots = original.slotCount();
    // Starts at 2 to skip the sentinel in slot 0 and the root in slot 1. The document has 13 nodes
    // in 14 slots, so the loop covers the other 12.
    for (std::int32_t raw = 2; raw < slots; ++raw) {
        NodeID node {raw};
        SCOPED_TRACE("node " + std::to_string(raw));
        // Each round edits a new copy, so a node that was not restored correctly cannot affect the
        // next round.
        JSONTree tree = original;
        // The dereference relies on each slot of a freshly parsed document having a parent from
        // slot 1 upwards.
        const NodeID parent = *tree.parent(node);
        const auto childrenBefore = childList(tree, parent);
        const auto size = tree.subtreeSize(node);

        auto where = tree.detach(node);
        ASSERT_TRUE(where);
        EXPECT_EQ(where->first, parent);
        EXPECT_EQ(tree.nodeCount(), original.nodeCount() - size);
        // Compares the maintained counter with an independent count of the nodes that can be
        // reached.
        EXPECT_EQ(tree.nodeCount(), countReachable(tree));
        EXPECT_FALSE(tree == original);

        EXPECT_EQ(tree.attach(node, where->first, where->second), size);
        EXPECT_EQ(childList(tree, parent), childrenBefore);
        EXPECT_EQ(tree.nodeCount(), original.nodeCount());
        EXPECT_EQ(tree.slotCount(), slots);
        EXPECT_EQ(compact(tree), text);
        EXPECT_TRUE(tree == original);
    }
}

// Undo applies inverses in reverse order; a chain of detaches undone that way is the identity.
TEST(NodeTreeTest, ChainOfDetachesUndoneInReverse)
{
    const std::string text = R"([0,[1,2,[3]],{"k":4,"k":5},6])";
    JSONTree tree = parseOK(text);
    // Each entry is the detached node, then its former parent and index. That index is right only
    // for the state just after its own detach, which is why the order of undoing matters.
    std::vector<std::pair<NodeID, std::pair<NodeID, std::int64_t>>> undo;
    for (std::int32_t raw : {4, 9, 2, 10, 5}) {
        auto where = tree.detach(NodeID {raw});
        if (where)
            undo.push_back({NodeID {raw}, *where});
        // An id may lie below a node that is already detached. Cutting it there must leave
        // nodeCount as it is, since the node had already stopped being live.
        EXPECT_EQ(tree.nodeCount(), countReachable(tree));
    }
    // Taking A and then B out of [A,B] records index 0 for both. Putting B back first and then A
    // gives [A,B], while the forward order would give [B,A].
    for (auto it = undo.rbegin(); it != undo.rend(); ++it)
        tree.attach(it->first, it->second.first, it->second.second);
    EXPECT_EQ(compact(tree), text);
    // Seven numbers, three arrays and one object.
    EXPECT_EQ(tree.nodeCount(), 11);
}

TEST(NodeTreeTest, MovingAMemberBetweenObjects)
{
    JSONTree tree = parseOK(R"({"from":{"m":[1]},"to":{"n":2}})");
    NodeID from = tree.children(tree.root())[0];
    NodeID to = tree.children(tree.root())[1];
    NodeID m = tree.children(from)[0];
    ASSERT_TRUE(tree.detach(m));
    // Index 1 equals the number of members in `to`, so the node goes to the end. The result is 2
    // for the array and its element, and the key m travels with the node.
    EXPECT_EQ(tree.attach(m, to, 1), 2);
    EXPECT_EQ(compact(tree), R"({"from":{},"to":{"n":2,"m":[1]}})");
    EXPECT_EQ(tree.parent(m), to);
    EXPECT_EQ(tree.nodeCount(), countReachable(tree));
}

// ---- Queries -----------------------------------------------------------------------------------

TEST(NodeTreeTest, IndexInParentSearchesById)
{
    JSONTree tree = parseOK(R"({"a":1,"a":1,"b":2})");
    auto members = childList(tree, tree.root());
    EXPECT_EQ(tree.indexInParent(members[0]), 0);
    EXPECT_EQ(tree.indexInParent(members[1]), 1) << "same key and value as member 0";
    EXPECT_EQ(tree.indexInParent(members[2]), 2);
    EXPECT_EQ(tree.indexInParent(tree.root()), 0) << "the root is the sentinel's only child";
    EXPECT_EQ(tree.indexInParent(sentinel), std::nullopt);

    // Removing the first duplicate shifts the second to index 0, although the two look the same by
    // key and value.
    tree.detach(members[0]);
    EXPECT_EQ(tree.indexInParent(members[0]), std::nullopt);
    EXPECT_EQ(tree.indexInParent(members[1]), 0);
}

TEST(NodeTreeTest, IsInObject)
{
    JSONTree tree = parseOK(R"({"a":[1],"b":{"c":2}})");
    NodeID root = tree.root();
    NodeID a = tree.children(root)[0];
    NodeID b = tree.children(root)[1];
    EXPECT_FALSE(tree.isInObject(root)) << "its parent, the sentinel, is an array";
    EXPECT_FALSE(tree.isInObject(sentinel));
    EXPECT_TRUE(tree.isInObject(a));
    EXPECT_TRUE(tree.isInObject(b));
    EXPECT_FALSE(tree.isInObject(tree.children(a)[0])) << "array element";
    EXPECT_TRUE(tree.isInObject(tree.children(b)[0]));
    tree.detach(b);
    EXPECT_FALSE(tree.isInObject(b)) << "unlinked";
}

TEST(NodeTreeTest, SubtreeSize)
{
    struct Row
    {
        std::string_view text;
        // Counts the root itself, so a scalar or an empty container gives 1. In "[[[[]]],[],{}]"
        // the outer array, three nested arrays, one empty array and one empty object make 6.
        std::int64_t rootSize;
        const char *reason;
    };
    const Row rows[] = {
        {"1", 1, "scalar"},
        {"{}", 1, "empty object"},
        {"[]", 1, "empty array"},
        {R"({"a":[1,2]})", 4, "object, array and two numbers"},
        {"[[[[]]],[],{}]", 6, "nested empties"},
        {R"({"a":1,"a":2})", 3, "duplicate keys are separate nodes"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        JSONTree tree = parseOK(row.text);
        EXPECT_EQ(tree.subtreeSize(tree.root()), row.rootSize);
        // The two figures agree because a parsed document has no unlinked nodes and the sentinel
        // is not counted.
        EXPECT_EQ(tree.nodeCount(), row.rootSize);
    }
    JSONTree tree = parseOK(R"({"a":[1,2],"b":{}})");
    EXPECT_EQ(tree.subtreeSize(tree.children(tree.root())[0]), 3);
    EXPECT_EQ(tree.subtreeSize(tree.children(tree.root())[1]), 1);
}

// ---- Copy on write -----------------------------------------------------------------------------

TEST(NodeTreeCopyTest, CopyIsUnaffectedByEditsOfTheOriginal)
{
    JSONTree original = parseOK(R"({"a":[1,2],"b":"x"})");
    const JSONTree copy = original;
    // These views are taken before the original is edited and read afterwards, so they would
    // expose a write to storage that both trees share.
    auto copyChildren = copy.children(copy.root());
    std::string_view copyKey = copy.key(copyChildren[1]);

    NodeID a = original.children(original.root())[0];
    original.detach(a);
    NodeID c = original.append(NodeKind::string, "c", "a longer string value than eight");
    original.attach(c, original.root(), 0);

    EXPECT_EQ(compact(original), R"({"c":"a longer string value than eight","b":"x"})");
    EXPECT_EQ(compact(copy), R"({"a":[1,2],"b":"x"})");
    EXPECT_EQ(copy.nodeCount(), 5);
    // The copy keeps its 6 slots, although the original has appended a seventh.
    EXPECT_EQ(copy.slotCount(), 6);
    // Views into the untouched copy stay valid: the edit must not have written its table.
    EXPECT_EQ(copyChildren.size(), 2u);
    EXPECT_EQ(copyKey, "b");
    // The id `a` names the same slot in both trees, yet it is unlinked in the original and still
    // linked here.
    EXPECT_EQ(copy.parent(a), copy.root());
}

TEST(NodeTreeCopyTest, OriginalIsUnaffectedByEditsOfTheCopy)
{
    const JSONTree original = parseOK(R"([1,[2,3],{"k":"v"}])");
    JSONTree copy = original;
    // An id read from the copy has the same meaning in the original until the two trees append
    // different nodes.
    NodeID inner = copy.children(copy.root())[1];
    copy.detach(copy.children(inner)[0]);
    copy.attach(copy.append(NodeKind::null, "", ""), copy.root(), 0);
    EXPECT_EQ(compact(copy), R"([null,1,[3],{"k":"v"}])");
    EXPECT_EQ(compact(original), R"([1,[2,3],{"k":"v"}])");
    EXPECT_EQ(original.nodeCount(), 7);
    EXPECT_FALSE(copy == original);

    // Assignment over an existing tree has to replace its contents and give the same independence
    // as copy construction.
    JSONTree assigned(NodeKind::null, "");
    assigned = original;
    assigned.detach(assigned.children(assigned.root())[0]);
    EXPECT_EQ(compact(original), R"([1,[2,3],{"k":"v"}])");
    EXPECT_EQ(compact(assigned), R"([[2,3],{"k":"v"}])");
}

// Both values append long texts after the copy; each must read back its own.
TEST(NodeTreeCopyTest, TextsAppendedAfterACopyStaySeparate)
{
    JSONTree first(NodeKind::array, "");
    first.attach(
        first.append(NodeKind::string, "", "shared text from before the copy"), first.root(), 0);
    JSONTree second = first;
    NodeID inFirst = first.append(NodeKind::string, "", "written by the first tree after");
    NodeID inSecond = second.append(NodeKind::string, "", "written by the second tree, later");
    // Both tables held the sentinel, the root and the shared string, so each new node gets id 3.
    // With equal ids, only separate storage can keep the two texts apart.
    ASSERT_EQ(inFirst, inSecond) << "both append at the same slot";
    first.attach(inFirst, first.root(), 1);
    second.attach(inSecond, second.root(), 1);
    EXPECT_EQ(compact(first),
        R"(["shared text from before the copy","written by the first tree after"])");
    EXPECT_EQ(compact(second),
        R"(["shared text from before the copy","written by the second tree, later"])");
}

TEST(NodeTreeCopyTest, CopyOutlivesTheOriginal)
{
    // Declared outside the block so that the copy survives both the source text and the tree it
    // was made from.
    std::optional<JSONTree> copy;
    {
        std::string text = R"({"a key longer than eight":"a value longer than eight"})";
        JSONTree original = parseOK(text);
        copy = original;
        // Overwrites the source text, so neither the original nor the copy can pass by still
        // pointing into it.
        text.assign(text.size(), 'x');
    }
    EXPECT_EQ(compact(*copy), R"({"a key longer than eight":"a value longer than eight"})");
}

} // namespace
} // namespace jsoncore

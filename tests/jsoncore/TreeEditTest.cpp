/*
 * Checks that applying a list of edits to a tree changes it as described and returns a list that
 * undoes the change. Most scenarios go through one helper that applies, undoes and redoes the
 * list, comparing text, node counts and the returned inverses at each stage. Nodes are followed by
 * id, so the tests also pin down that removed nodes keep their ids and contents and can be
 * inserted again. The last two tests compare edits and changes as plain values, without a tree.
 */
#include <jsoncore/JSONTree.h>
#include <jsoncore/TreeEdit.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::childList;
using test::compact;
using test::countReachable;
using test::nodeAt;
using test::parseOK;
using Edits = std::vector<TreeEdit>;

// Applies `edits`, expects `after`, then checks the round trip: the inverse restores the tree
// and its node count and gives back the same list, and applying that again redoes the change.
Edits applyAndCheck(JSONTree &tree, const Edits &edits, std::string_view after)
{
    // A full copy, so that the undone tree can be compared with a value the edits did not touch.
    const JSONTree before = tree;
    const std::string beforeText = compact(tree);
    const auto countBefore = tree.nodeCount();
    Edits inverse = tree.apply(edits);
    EXPECT_EQ(compact(tree), after);
    // nodeCount() is checked against a walk from the root, so a count that drifts from the real
    // links is caught even when the text is right.
    EXPECT_EQ(tree.nodeCount(), countReachable(tree));
    const auto countAfter = tree.nodeCount();

    // Applying the inverse undoes the change and returns an inverse of its own, which has to equal
    // the original list. Edits compare texts by canonical equivalence, so the exact bytes are
    // checked separately through the serialized text.
    EXPECT_EQ(tree.apply(inverse), edits) << "the inverse of the inverse is the change";
    EXPECT_EQ(compact(tree), beforeText);
    EXPECT_TRUE(tree == before);
    EXPECT_EQ(tree.nodeCount(), countBefore);

    // The tree is left in the changed state. Callers rely on that when they inspect the result or
    // apply the returned inverse themselves.
    EXPECT_EQ(tree.apply(edits), inverse) << "redo gives the same inverse";
    EXPECT_EQ(compact(tree), after);
    EXPECT_EQ(tree.nodeCount(), countAfter);
    return inverse;
}

TEST(TreeEditTest, EmptyListChangesNothing)
{
    JSONTree tree = parseOK("[1]");
    EXPECT_TRUE(tree.apply(Edits {}).empty());
    EXPECT_EQ(compact(tree), "[1]");
    // The array and its one number.
    EXPECT_EQ(tree.nodeCount(), 2);
}

TEST(TreeEditTest, SetKeyAndItsInverse)
{
    JSONTree tree = parseOK(R"({"a":1})");
    const NodeID n = nodeAt(tree, {0});
    Edits inverse = applyAndCheck(tree, {TreeEdit::setKey(n, "b")}, R"({"b":1})");
    // The inverse carries the old key, which exists nowhere else once the edit is applied.
    EXPECT_EQ(inverse, Edits {TreeEdit::setKey(n, "a")});
}

// A key is stored as given, not normalised: equality of edits is canonical, storage is exact.
TEST(TreeEditTest, SetKeyKeepsTheBytesGiven)
{
    JSONTree tree = parseOK("{\"\u00e9\":1}");
    const NodeID n = nodeAt(tree, {0});
    // The old and the new key are canonically equal but differ in bytes. An apply that skipped a
    // key it considers equal would leave the old bytes in place and fail the next checks.
    Edits inverse = tree.apply(Edits {TreeEdit::setKey(n, "e\u0301")});
    EXPECT_EQ(tree.key(n), "e\u0301");
    EXPECT_EQ(compact(tree), "{\"e\u0301\":1}");
    tree.apply(inverse);
    EXPECT_EQ(tree.key(n), "\u00e9");
}

TEST(TreeEditTest, SetValueChangesScalarKindsInPlace)
{
    JSONTree tree = parseOK(R"({"k":"text","z":0})");
    const NodeID n = nodeAt(tree, {0});
    const struct
    {
        NodeKind kind;
        std::string_view scalar;
        std::string_view after;
    } steps[] = {
        {NodeKind::number, "12", R"({"k":12,"z":0})"},
        {NodeKind::bool_, "true", R"({"k":true,"z":0})"},
        {NodeKind::null, "", R"({"k":null,"z":0})"},
        {NodeKind::string, "", R"({"k":"","z":0})"},
        {NodeKind::string, "back", R"({"k":"back","z":0})"},
    };
    // Each step starts from the result of the one before, because the helper leaves its change
    // applied. The first step turns the string "text" into the number 12, the second turns that 12
    // into true.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.after);
        // Read before the edit, since these are the values the inverse has to bring back.
        const NodeKind oldKind = tree.kind(n);
        const std::string oldScalar(tree.scalar(n));
        Edits inverse = applyAndCheck(
            tree, {TreeEdit::setValue(n, step.kind, std::string(step.scalar))}, step.after);
        EXPECT_EQ(inverse, Edits {TreeEdit::setValue(n, oldKind, oldScalar)});
        // Changing the value must leave the member's key alone.
        EXPECT_EQ(tree.key(n), "k");
        EXPECT_EQ(nodeAt(tree, {0}), n) << "same node, same place";
    }
}

TEST(TreeEditTest, RemoveOfTheThirdChildAndBack)
{
    JSONTree tree = parseOK(R"([0,1,{"a":[2,3]},4])");
    const NodeID p = tree.root();
    const NodeID n = nodeAt(tree, {2});
    // The array under "a" and its elements 2 and 3, noted before the removal to show later that
    // undo relinks these same nodes instead of making copies.
    const std::vector<NodeID> below {
        nodeAt(tree, {2, 0}), nodeAt(tree, {2, 0, 0}), nodeAt(tree, {2, 0, 1})};

    Edits inverse = applyAndCheck(tree, {TreeEdit::remove(n)}, "[0,1,4]");
    // The inverse records the parent and the former position, 2, so the node goes back between 1
    // and 4.
    EXPECT_EQ(inverse, Edits {TreeEdit::insert(n, p, 2)});
    // The document has 8 nodes: the root, 0, 1, the object, its array, 2, 3 and 4. Removing the
    // object takes the array, 2 and 3 with it, which leaves 4.
    EXPECT_EQ(tree.nodeCount(), 8 - 4) << "the whole subtree is uncounted";

    tree.apply(inverse);
    EXPECT_EQ(tree.nodeCount(), 8);
    EXPECT_EQ(nodeAt(tree, {2}), n);
    EXPECT_EQ((std::vector<NodeID> {
                  nodeAt(tree, {2, 0}), nodeAt(tree, {2, 0, 0}), nodeAt(tree, {2, 0, 1})}),
        below)
        << "descendants keep their ids";
}

// Positions count the children as they stand after the earlier edits of the same list.
TEST(TreeEditTest, MoveIsRemoveThenInsertAtTheNewPosition)
{
    JSONTree tree = parseOK(R"(["a","b","c"])");
    const NodeID p = tree.root();
    const NodeID a = nodeAt(tree, {0});
    // With "a" removed the list is ["b","c"], so position 1 lies between the two. Undo takes "a"
    // out again and inserts it at its old position 0.
    Edits inverse
        = applyAndCheck(tree, {TreeEdit::remove(a), TreeEdit::insert(a, p, 1)}, R"(["b","a","c"])");
    EXPECT_EQ(inverse, (Edits {TreeEdit::remove(a), TreeEdit::insert(a, p, 0)}));

    // To the end: the position equals the child count once a is out.
    JSONTree other = parseOK(R"(["a","b","c"])");
    // The ids in the list are looked up before the edits run, while "a" is still at position 0.
    // The parent p was read from the first tree, so this relies on both trees giving their root
    // the same id.
    Edits toEnd = applyAndCheck(other,
        {TreeEdit::remove(nodeAt(other, {0})), TreeEdit::insert(nodeAt(other, {0}), p, 2)},
        R"(["b","c","a"])");
    // "a" is now at index 2. The last edit of the inverse puts it back at the front.
    EXPECT_EQ(toEnd.back(), TreeEdit::insert(nodeAt(other, {2}), p, 0));
}

TEST(TreeEditTest, ReplaceANodeByAFreshOne)
{
    JSONTree tree = parseOK(R"({"x":0,"n":{"a":1,"b":[2]},"y":0})");
    const NodeID p = tree.root();
    const NodeID n = nodeAt(tree, {1});
    const auto children = childList(tree, n);
    // Appending creates the node without linking it to a parent; it joins the document only
    // through the insert edit below.
    const NodeID m = tree.append(NodeKind::array, "n", "");
    Edits inverse = applyAndCheck(
        tree, {TreeEdit::remove(n), TreeEdit::insert(m, p, 1)}, R"({"x":0,"n":[],"y":0})");
    // Undo has to remove the new node first, so that position 1 is free for the old one.
    EXPECT_EQ(inverse, (Edits {TreeEdit::remove(m), TreeEdit::insert(n, p, 1)}));
    // The root, x, the new empty array and y. The old subtree no longer counts, though its nodes
    // are kept for undo.
    EXPECT_EQ(tree.nodeCount(), 4);

    tree.apply(inverse);
    EXPECT_EQ(compact(tree), R"({"x":0,"n":{"a":1,"b":[2]},"y":0})");
    EXPECT_EQ(nodeAt(tree, {1}), n);
    // The children of the old node stayed linked to it while it was outside the document.
    EXPECT_EQ(childList(tree, n), children);
    // After undo the new node is detached again, so it has no parent.
    EXPECT_EQ(tree.parent(m), std::nullopt);
}

// A longer list: the inverse is in reverse order, each edit undone against the state it left.
TEST(TreeEditTest, InverseOfAListIsReversed)
{
    JSONTree tree = parseOK(R"({"p":["a","b","c"],"q":{"x":1}})");
    const NodeID p = nodeAt(tree, {0});
    const NodeID q = nodeAt(tree, {1});
    const NodeID b = nodeAt(tree, {0, 1});
    const NodeID x = nodeAt(tree, {1, 0});
    // Both nodes start unlinked. The list first inserts the object into p and then the null into
    // that object.
    const NodeID fresh = tree.append(NodeKind::object, "", "");
    const NodeID inner = tree.append(NodeKind::null, "inner", "");

    // The order matters. Removing b leaves ["a","c"] in p, so position 2 for the new object is the
    // end. As an array element b has an empty key, so it gets the key "b" only after it has moved
    // into the object q.
    const Edits edits {
        TreeEdit::setKey(x, "y"),
        TreeEdit::setValue(x, NodeKind::string, "s"),
        TreeEdit::remove(b),
        TreeEdit::insert(b, q, 0),
        TreeEdit::setKey(b, "b"),
        TreeEdit::insert(fresh, p, 2),
        TreeEdit::insert(inner, fresh, 0),
    };
    Edits inverse
        = applyAndCheck(tree, edits, R"({"p":["a","c",{"inner":null}],"q":{"b":"b","y":"s"}})");
    // Read from the bottom up, these undo the edits from first to last. The empty key for b is the
    // one it had on entering q, and b returns to position 1 only after the new object has left p.
    const Edits expected {
        TreeEdit::remove(inner),
        TreeEdit::remove(fresh),
        TreeEdit::setKey(b, ""),
        TreeEdit::remove(b),
        TreeEdit::insert(b, p, 1),
        TreeEdit::setValue(x, NodeKind::number, "1"),
        TreeEdit::setKey(x, "x"),
    };
    EXPECT_EQ(inverse, expected);
    // The seven nodes of the parsed document plus the new object and its null; moving b changes
    // nothing in the count.
    EXPECT_EQ(tree.nodeCount(), 9) << "inner is counted: its parent was live";
}

TEST(TreeEditTest, InsertOfADetachedSubtreeCountsAllOfIt)
{
    JSONTree tree = parseOK("[]");
    const JSONTree source = parseOK("[0,1,2]");
    // The copy brings the array and its three numbers into this tree's storage without a link to
    // the root, so the count stays at 1 until the insert adds all four.
    const NodeID list = tree.appendCopy(source.root(), source, std::nullopt);
    EXPECT_EQ(tree.nodeCount(), 1);
    applyAndCheck(tree, {TreeEdit::insert(list, tree.root(), 0)}, "[[0,1,2]]");
    EXPECT_EQ(tree.nodeCount(), 5);
}

TEST(TreeEditTest, EqualityOfEdits)
{
    // These ids belong to no tree. Comparing edits looks only at the edits themselves, so plain
    // numbers are enough.
    const NodeID n {3};
    const NodeID m {4};
    struct Row
    {
        TreeEdit left;
        TreeEdit right;
        bool equal;
        const char *reason;
    };
    // Most unequal rows differ in a single respect, so a comparison that ignored that field would
    // fail under the reason given.
    const Row rows[] = {
        {TreeEdit::setKey(n, "a"), TreeEdit::setKey(n, "a"), true, "same key"},
        {TreeEdit::setKey(n, "\u00e9"), TreeEdit::setKey(n, "e\u0301"), true,
            "keys under canonical equivalence"},
        {TreeEdit::setKey(n, "\u00c5"), TreeEdit::setKey(n, "\u212b"), true,
            "Å and the Angstrom sign"},
        {TreeEdit::setKey(n, "\ufb01"), TreeEdit::setKey(n, "fi"), false,
            "compatibility forms differ"},
        {TreeEdit::setKey(n, "a"), TreeEdit::setKey(n, "A"), false, "case counts"},
        {TreeEdit::setKey(n, "a"), TreeEdit::setKey(m, "a"), false, "node"},
        {TreeEdit::setKey(n, ""), TreeEdit::remove(n), false, "case, with empty payload texts"},
        {TreeEdit::setKey(n, "1"), TreeEdit::setValue(n, NodeKind::string, "1"), false,
            "case with the same text"},
        {TreeEdit::setValue(n, NodeKind::string, "1"), TreeEdit::setValue(n, NodeKind::number, "1"),
            false, "kind"},
        {TreeEdit::setValue(n, NodeKind::string, "caf\u00e9"),
            TreeEdit::setValue(n, NodeKind::string, "cafe\u0301"), true,
            "scalars under canonical equivalence"},
        {TreeEdit::setValue(n, NodeKind::number, "1"),
            TreeEdit::setValue(n, NodeKind::number, "1.0"), false, "number texts"},
        {TreeEdit::setValue(n, NodeKind::null, ""), TreeEdit::setValue(m, NodeKind::null, ""),
            false, "node"},
        {TreeEdit::insert(n, m, 0), TreeEdit::insert(n, m, 0), true, "same insert"},
        {TreeEdit::insert(n, m, 0), TreeEdit::insert(n, m, 1), false, "position"},
        {TreeEdit::insert(n, m, 0), TreeEdit::insert(n, NodeID {5}, 0), false, "parent"},
        {TreeEdit::insert(n, m, 0), TreeEdit::insert(m, m, 0), false, "node"},
        {TreeEdit::insert(n, NodeID {0}, 0), TreeEdit::remove(n), false, "case"},
        {TreeEdit::remove(n), TreeEdit::remove(n), true, "same remove"},
        {TreeEdit::remove(n), TreeEdit::remove(m), false, "node"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        EXPECT_EQ(row.left == row.right, row.equal)
            << ::testing::PrintToString(row.left) << " vs " << ::testing::PrintToString(row.right);
        // Swapping the operands catches a comparison that looks at the payload of one side only.
        EXPECT_EQ(row.right == row.left, row.equal) << "symmetric";
    }
}

TEST(TreeEditTest, EqualityOfChanges)
{
    const NodeID n {2};
    // The base value: a remove and an insert of the same node, with that node as focus. The
    // comparisons below vary the focus, the order and the length in turn.
    const TreeChange change {{TreeEdit::remove(n), TreeEdit::insert(n, NodeID {1}, 0)}, n};
    EXPECT_EQ(change, (TreeChange {{TreeEdit::remove(n), TreeEdit::insert(n, NodeID {1}, 0)}, n}));
    EXPECT_NE(change, (TreeChange {{TreeEdit::remove(n), TreeEdit::insert(n, NodeID {1}, 0)}, {}}))
        << "focus none";
    EXPECT_NE(change,
        (TreeChange {{TreeEdit::remove(n), TreeEdit::insert(n, NodeID {1}, 0)}, NodeID {1}}))
        << "other focus";
    EXPECT_NE(change, (TreeChange {{TreeEdit::insert(n, NodeID {1}, 0), TreeEdit::remove(n)}, n}))
        << "order of edits";
    // A comparison that stopped at the end of the shorter list would take these two for equal.
    EXPECT_NE(change, (TreeChange {{TreeEdit::remove(n)}, n})) << "a prefix";
    EXPECT_EQ((TreeChange {{TreeEdit::setKey(n, "\u00e9")}, {}}),
        (TreeChange {{TreeEdit::setKey(n, "e\u0301")}, {}}))
        << "edits compare under canonical equivalence";
}

} // namespace
} // namespace jsoncore

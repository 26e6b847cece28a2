/*
 * Runs the operations that edit a JSON tree over tables of small documents and compares the
 * resulting text, focus and edits with what is expected. A test parses a document, finds its
 * target by child positions and asks the tree for a change. Building a change may already append
 * unlinked nodes to the tree, but the visible document changes only when the edits are applied.
 * One shared helper applies, undoes and redoes an accepted change, another checks that a refusal
 * leaves the document alone. Slot counts, ids and positions used for comparison therefore have to
 * be read at the right moment, before the step that alters them.
 */
#include <jsoncore/JSONTree.h>
#include <jsoncore/TreeEdit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::childList;
using test::compact;
using test::countReachable;
using test::liveNodes;
using test::nodeAt;
using test::parseOK;
using test::printable;
using Edits = std::vector<TreeEdit>;
using Positions = std::initializer_list<std::size_t>;

// Applies an accepted change and checks the document it gives, then that undo restores the
// tree (and node count) and redo gives the same edits. Leaves the tree changed and returns the
// edits that undo the change.
Edits expectApplied(JSONTree &tree, const std::optional<TreeChange> &change, std::string_view after)
{
    // The failure is recorded without ending the calling test, since this helper returns a value.
    // Callers that go on to use the change assert it again themselves.
    if (!change) {
        ADD_FAILURE() << "refused";
        return {};
    }
    // Taken after the change was built, so nodes that were appended for it but are still unlinked
    // are in the table already. They must not show in the comparison of the text or in the node
    // count.
    const JSONTree before = tree;
    const auto countBefore = tree.nodeCount();
    // Applying edits returns the edits that reverse them. Undo and redo are thus the same call,
    // fed with the result of the previous one.
    const Edits inverse = tree.apply(change->edits);
    EXPECT_EQ(printable(compact(tree)), printable(after));
    EXPECT_EQ(tree.nodeCount(), countReachable(tree));
    if (change->focus) {
        // Exactly one occurrence is required: zero would mean that the focus is not linked into
        // the document, two that the same node is linked in two places.
        EXPECT_EQ(std::ranges::count(liveNodes(tree), *change->focus), 1) << "the focus is live";
    }
    const JSONTree changed = tree;
    // Undoing must return the very edits that were applied, in the same order. Otherwise an undo
    // history would drift a little further from the original with each round trip.
    EXPECT_EQ(tree.apply(inverse), change->edits);
    EXPECT_TRUE(tree == before) << "undo restores " << compact(before);
    EXPECT_EQ(tree.nodeCount(), countBefore);
    EXPECT_EQ(tree.apply(change->edits), inverse);
    EXPECT_TRUE(tree == changed);
    return inverse;
}

// A refusal returns nothing and leaves the visible tree as it was.
void expectRefused(
    const JSONTree &tree, const std::optional<TreeChange> &change, std::string_view text)
{
    // The change is printed only if the expectation fails, which is just when there is a value to
    // dereference.
    EXPECT_FALSE(change) << ::testing::PrintToString(*change);
    EXPECT_EQ(compact(tree), text);
    // A stored count that no longer matches the nodes reachable from the root would reveal a
    // change that was half made before it was refused.
    EXPECT_EQ(tree.nodeCount(), countReachable(tree));
}

// ---- insert ------------------------------------------------------------------------------------

TEST(EditingOperationsTest, Insert)
{
    struct Row
    {
        std::string_view document;
        // One child index per level, starting at the root. In {"a":[1,2]} the positions {0, 1}
        // lead to the 2, and an empty list is the root itself. The lists refer to arrays that live
        // as long as the table, so rows are read by reference and should not be copied out of it.
        Positions target;
        bool asChild;
        // Empty text can stand for a refusal because no JSON document has an empty text.
        std::string_view after; // empty: refused
        std::string_view key;
        const char *reason;
    };
    // Placement depends on the target. Below a root container, or as child of any container, the
    // new node becomes the last child. Otherwise it goes right after the target, even when a child
    // of a scalar was asked for. A scalar root has room for neither. The key search in the row
    // with "clave", "clave 2" and "clave 4" passes the first two and stops at the free "clave 3".
    const Row rows[] = {
        {R"({"a":1,"clave":2})", {0}, false, R"({"a":1,"clave 2":"","clave":2})", "clave 2",
            "right after the target, with a key not yet taken"},
        {R"({"a":1})", {}, false, R"({"a":1,"clave":""})", "clave",
            "below a root container: its last child"},
        {R"({"a":1})", {}, true, R"({"a":1,"clave":""})", "clave", "as child of the root"},
        {"[1,2]", {}, false, R"([1,2,""])", "", "root array: last element, no key"},
        {"[]", {}, true, R"([""])", "", "into an empty array at position 0"},
        {R"({"a":[]})", {0}, true, R"({"a":[""]})", "", "into an empty nested array"},
        {"[1,2,3]", {0}, true, R"([1,"",2,3])", "", "as child of a number: after it"},
        {R"({"a":1,"b":2})", {0}, true, R"({"a":1,"clave":"","b":2})", "clave",
            "as child of a member number: after it"},
        {R"({"a":{"x":1},"b":2})", {0}, false, R"({"a":{"x":1},"clave":"","b":2})", "clave",
            "below a container that is not the root: next to it"},
        {R"({"a":{"x":1},"b":2})", {0}, true, R"({"a":{"x":1,"clave":""},"b":2})", "clave",
            "as child of a nested object: its last member"},
        {R"({"clave":1,"clave 2":2,"clave 4":3})", {}, false,
            R"({"clave":1,"clave 2":2,"clave 4":3,"clave 3":""})", "clave 3",
            "the first free number"},
        {R"([{"clave":1}])", {0}, false, R"([{"clave":1},""])", "",
            "no generated key under an array"},
        {R"({"a":[1,2]})", {0, 1}, false, R"({"a":[1,2,""]})", "", "after the last element"},
        {R"({"k":{"clave":1}})", {0, 0}, false, R"({"k":{"clave":1,"clave 2":""}})", "clave 2",
            "keys are unique among the new parent's children"},
        {R"({"a":"x","a":"y","b":0})", {1}, false, R"({"a":"x","a":"y","clave":"","b":0})", "clave",
            "the target is found by id, not by key"},
        {R"({"a":"x","a":"y","b":0})", {0}, false, R"({"a":"x","clave":"","a":"y","b":0})", "clave",
            "the first of two equal keys"},
        {"[7,7,7]", {2}, false, R"([7,7,7,""])", "", "the target is found by id, not by value"},
        {"5", {}, false, "", "", "next to a scalar root"},
        {"5", {}, true, "", "", "as child of a scalar root"},
        {R"("s")", {}, true, "", "", "string root"},
        {"null", {}, false, "", "", "null root"},
        {"true", {}, true, "", "", "bool root"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + std::string(row.document)
            + (row.asChild ? " as child" : " below"));
        JSONTree tree = parseOK(row.document);
        const NodeID target = nodeAt(tree, row.target);
        // Has to be read before the change is built, because building it appends the new node and
        // raises the count.
        const auto slots = tree.slotCount();
        auto change = tree.changeForInsert(target, row.asChild);
        if (row.after.empty()) {
            expectRefused(tree, change, row.document);
            continue;
        }
        ASSERT_TRUE(change);
        ASSERT_TRUE(change->focus);
        const NodeID m = *change->focus;
        // Ids are slot numbers given out in order, so an id at or above the old slot count proves
        // that no existing node was reused.
        EXPECT_GE(m.raw, slots) << "a node appended for the insertion";
        ASSERT_EQ(change->edits.size(), 1u);
        EXPECT_EQ(change->edits[0].type(), TreeEdit::Case::insert);
        EXPECT_EQ(change->edits[0].node(), m);
        // Leaves the insertion applied, so the checks below look at the new node in its final
        // place.
        expectApplied(tree, change, row.after);
        EXPECT_EQ(tree.kind(m), NodeKind::string);
        EXPECT_EQ(tree.scalar(m), "");
        EXPECT_TRUE(tree.children(m).empty());
        // In an object this is the generated key. Under an array it is empty, although the same
        // base key was available to the operation.
        EXPECT_EQ(tree.key(m), row.key);
    }
}

// ---- uniqueKey and place -----------------------------------------------------------------------

TEST(EditingOperationsTest, UniqueKey)
{
    struct Row
    {
        std::string_view object;
        std::string_view base;
        std::string_view expected;
        const char *reason;
    };
    // The base is tried as it is, then with a space and a number from 2 upwards until one is free.
    // With "clave" and "clave 3" taken, the answer is "clave 2". Keys count as equal when they are
    // canonically equivalent, such as e with a combining accent and the single letter é. The fi
    // ligature is only a compatibility equivalent of the two letters, so it takes nothing.
    const Row rows[] = {
        {"{}", "clave", "clave", "no children"},
        {R"({"a":1})", "clave", "clave", "not taken"},
        {R"({"clave":1})", "clave", "clave 2", "taken once"},
        {R"({"clave":1,"clave 2":1})", "clave", "clave 3", "two taken"},
        {R"({"clave 2":1})", "clave", "clave", "the base itself is free"},
        {R"({"clave":1,"clave 3":1})", "clave", "clave 2", "the first gap"},
        {R"({"clave":1,"clave":2,"clave 2":3})", "clave", "clave 3", "duplicate keys"},
        {R"({"Clave":1})", "clave", "clave", "case counts"},
        {R"({"clave":1,"clave 02":1,"clave  2":1})", "clave", "clave 2",
            "other spellings of the number do not count"},
        {R"({"clave":0,"clave 2":0,"clave 3":0,"clave 4":0,"clave 5":0,"clave 6":0,"clave 7":0,"clave 8":0,"clave 9":0,"clave 10":0})",
            "clave", "clave 11", "past nine"},
        {R"({"":1})", "", " 2", "an empty base"},
        {"{\"e\u0301\":1}", "\u00e9", "\u00e9 2", "a decomposed key takes the precomposed base"},
        {"{\"\u00e9\":1,\"e\u0301 2\":1}", "\u00e9", "\u00e9 3",
            "numbered keys compare canonically too"},
        {"{\"\u212b\":1}", "\u00c5", "\u00c5 2", "the Angstrom sign is Å"},
        {"{\"\ufb01\":1}", "fi", "fi", "a ligature is another key"},
        {R"({"a":{"clave":1}})", "clave", "clave", "only direct children count"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.object));
        JSONTree tree = parseOK(row.object);
        // The result keeps the spelling of the base, not that of the key it collided with: a
        // decomposed key in the object still gives a precomposed "é 2".
        EXPECT_EQ(printable(tree.uniqueKey(row.base, tree.root())), printable(row.expected));
    }
}

// A node that was appended earlier, here a whole copied object, can be placed just like one made
// for an insertion. The wanted key is only a suggestion: "nuevo" is taken, so the node gets "nuevo
// 2".
TEST(EditingOperationsTest, PlaceADetachedContainer)
{
    JSONTree tree = parseOK(R"({"list":[1],"nuevo":0})");
    const JSONTree source = parseOK(R"({"inner":[true]})");
    // Without a parent the copy exists in the node table but is not part of the document until the
    // edits link it.
    const NodeID m = tree.appendCopy(source.root(), source, std::nullopt);

    auto below = tree.place(m, nodeAt(tree, {0}), false, "nuevo");
    ASSERT_TRUE(below);
    expectApplied(tree, below, R"({"list":[1],"nuevo 2":{"inner":[true]},"nuevo":0})");
    EXPECT_EQ(below->focus, m);
    // The edits hold just the link: this node, under the root, at index 1, right after "list". The
    // key is not among them, so it must already be on the node when the change is returned.
    EXPECT_EQ(below->edits, (Edits {TreeEdit::insert(m, tree.root(), 1)}));
}

// Two kinds of target offer no place: a scalar root, which can hold no child and has no room
// beside it, and a node that is not linked into the document.
TEST(EditingOperationsTest, PlaceRefusals)
{
    JSONTree scalarRoot = parseOK("1");
    const NodeID a = scalarRoot.append(NodeKind::null, "", "");
    expectRefused(scalarRoot, scalarRoot.place(a, scalarRoot.root(), false, "x"), "1");
    expectRefused(scalarRoot, scalarRoot.place(a, scalarRoot.root(), true, "x"), "1");

    JSONTree tree = parseOK(R"({"a":{"b":1}})");
    const NodeID member = nodeAt(tree, {0});
    // Detaching leaves the node and its member in the table, so its id can still be asked about.
    // It has no position in a parent any more, which a sibling insertion would need.
    ASSERT_TRUE(tree.detach(member));
    const NodeID n = tree.append(NodeKind::null, "", "");
    expectRefused(tree, tree.place(n, member, false, "x"), "{}");
    expectRefused(tree, tree.changeForInsert(member, false), "{}");
}

// ---- paste -------------------------------------------------------------------------------------

TEST(EditingOperationsTest, Paste)
{
    // Placement follows the same rules as an insertion, with "pegado" as the base key. Only the
    // root of the pasted value gets a key; those inside it are kept as they are, duplicates
    // included.
    struct Row
    {
        std::string_view document;
        std::string_view pasted;
        Positions target;
        bool asChild;
        std::string_view after; // empty: refused
        std::string_view key;
        const char *reason;
    };
    const Row rows[] = {
        {R"({"a":1})", R"({"x":[1,{"y":null}]})", {}, false,
            R"({"a":1,"pegado":{"x":[1,{"y":null}]}})", "pegado",
            "an object into an object, with all its members"},
        {R"({"pegado":1,"pegado 2":2})", "2", {}, false,
            R"({"pegado":1,"pegado 2":2,"pegado 3":2})", "pegado 3", "a free key"},
        {"[1]", R"([true,"s"])", {}, false, R"([1,[true,"s"]])", "", "an array into an array"},
        {"[1,2]", R"({"k":"v"})", {0}, false, R"([1,{"k":"v"},2])", "", "after an element"},
        {R"({"a":[]})", R"("text")", {0}, true, R"({"a":["text"]})", "", "into an empty array"},
        {R"({"a":1,"b":2})", "[]", {0}, true, R"({"a":1,"pegado":[],"b":2})", "pegado",
            "as child of a number: after it"},
        {R"({"o":{}})", R"({"d":1,"d":2})", {0}, true, R"({"o":{"pegado":{"d":1,"d":2}}})",
            "pegado", "duplicate keys inside the pasted value are kept"},
        {R"({"o":[0]})", R"([[[]],{"":{}}])", {0, 0}, false, R"({"o":[0,[[[]],{"":{}}]]})", "",
            "nested empty containers"},
        {R"({"a":"x","a":"y","b":0})", "null", {1}, false,
            R"({"a":"x","a":"y","pegado":null,"b":0})", "pegado", "the target found by id"},
        {"5", "1", {}, false, "", "", "next to a scalar root"},
        {R"("s")", "[1]", {}, true, "", "", "as child of a scalar root"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + std::string(row.pasted) + " into "
            + std::string(row.document));
        JSONTree tree = parseOK(row.document);
        const JSONTree pasted = parseOK(row.pasted);
        // Noted first, so that the source can be checked for refused pastes too.
        const std::string pastedText = compact(pasted);
        auto change = tree.changeForPaste(pasted, nodeAt(tree, row.target), row.asChild);
        EXPECT_EQ(compact(pasted), pastedText) << "the pasted tree is not changed";
        if (row.after.empty()) {
            expectRefused(tree, change, row.document);
            continue;
        }
        // Read after the copy was appended but before it is linked. Unlinked nodes are not
        // counted, so applying the edits must add the size of the pasted tree.
        const auto count = tree.nodeCount();
        expectApplied(tree, change, row.after);
        ASSERT_TRUE(change && change->focus);
        EXPECT_EQ(tree.nodeCount(), count + pasted.nodeCount());
        // The copy may carry the key "pegado" while the pasted root has none. The extracted
        // subtree must be equal all the same, because it stands for the value alone.
        EXPECT_TRUE(tree.subtree(*change->focus) == pasted);
        EXPECT_EQ(tree.key(*change->focus), row.key);
    }
}

// Only the live part of the pasted tree is copied.
TEST(EditingOperationsTest, PasteOfAnEditedTree)
{
    JSONTree pasted = parseOK(R"([1,{"gone":true},3])");
    // The removed object and its member keep their slots in the source table. Copying slot by slot
    // would bring them along, whereas following the children leaves them behind.
    ASSERT_TRUE(pasted.detach(nodeAt(pasted, {1})));
    JSONTree tree = parseOK("[]");
    expectApplied(tree, tree.changeForPaste(pasted, tree.root(), true), "[[1,3]]");
    // The outer array, the pasted array, 1 and 3.
    EXPECT_EQ(tree.nodeCount(), 4);
}

// Pasting a copy that still shares its node table, or the tree itself, must read the source
// as it was before the paste appended anything.
TEST(EditingOperationsTest, PasteOfTheTreeItself)
{
    // A string too long for the small buffer inside the string object keeps its characters on the
    // heap. Reading it after its node has gone would then be a visible memory error rather than a
    // lucky hit.
    const std::string text = R"({"a":[1,{"b":"a long enough string to live on the heap"}]})";
    JSONTree tree = parseOK(text);
    const JSONTree shared = tree;
    expectApplied(tree, tree.changeForPaste(shared, tree.root(), true),
        R"({"a":[1,{"b":"a long enough string to live on the heap"}],"pegado":)" + text + "}");
    EXPECT_EQ(compact(shared), text) << "the copy is independent";

    // Source and target are one object here, so no second tree holds on to the old table while
    // nodes are appended. The copy must contain the original document once and not itself.
    JSONTree self = parseOK(text);
    expectApplied(self, self.changeForPaste(self, self.root(), true),
        R"({"a":[1,{"b":"a long enough string to live on the heap"}],"pegado":)" + text + "}");
}

// ---- duplicate ---------------------------------------------------------------------------------

TEST(EditingOperationsTest, Duplicate)
{
    struct Row
    {
        std::string_view document;
        Positions target;
        std::string_view after; // empty: refused
        std::string_view key;
        const char *reason;
    };
    // The base key is the original key plus " copia", and the usual numbering follows if that is
    // taken. With "x" and "x copia" present, the copy of "x" becomes "x copia 2" and stands
    // between them. An existing ending is not recognised, so "x copia" becomes "x copia copia".
    // Array elements have no key to change.
    const Row rows[] = {
        {R"({"x":1})", {0}, R"({"x":1,"x copia":1})", "x copia", "a member"},
        {R"({"x":1,"x copia":1})", {0}, R"({"x":1,"x copia 2":1,"x copia":1})", "x copia 2",
            "again: the next free key, right after the original"},
        {R"({"x copia":1})", {0}, R"({"x copia":1,"x copia copia":1})", "x copia copia",
            "a copy of a copy"},
        {"[1,[2,3]]", {1}, "[1,[2,3],[2,3]]", "", "an array element keeps its empty key"},
        {R"({"a":{"b":[1,{"c":2}]},"z":0})", {0},
            R"({"a":{"b":[1,{"c":2}]},"a copia":{"b":[1,{"c":2}]},"z":0})", "a copia",
            "a whole subtree"},
        {R"({"x":1,"x":2,"z":3})", {1}, R"({"x":1,"x":2,"x copia":2,"z":3})", "x copia",
            "the second of two equal keys, found by id"},
        {"[5,5,5]", {1}, "[5,5,5,5]", "", "equal elements, found by id"},
        {R"({"":1})", {0}, R"({"":1," copia":1})", " copia", "the empty key"},
        {"{\"\u00e9\":1,\"e\u0301 copia\":2}", {0},
            "{\"\u00e9\":1,\"\u00e9 copia 2\":1,\"e\u0301 copia\":2}", "\u00e9 copia 2",
            "the copy's key is unique under canonical equivalence"},
        {R"({"o":{"k":[true]}})", {0, 0}, R"({"o":{"k":[true],"k copia":[true]}})", "k copia",
            "a nested member"},
        {R"({"a":"x","a":"y"})", {}, "", "", "the root"},
        {"[]", {}, "", "", "an empty root"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.document));
        JSONTree tree = parseOK(row.document);
        const NodeID n = nodeAt(tree, row.target);
        const auto slots = tree.slotCount();
        auto change = tree.changeForDuplicate(n);
        if (row.after.empty()) {
            expectRefused(tree, change, row.document);
            continue;
        }
        // Extracted before the edits are applied, so the copy is later compared with the original
        // as it was then.
        const JSONTree original = tree.subtree(n);
        const auto size = tree.subtreeSize(n);
        expectApplied(tree, change, row.after);
        ASSERT_TRUE(change && change->focus);
        const NodeID m = *change->focus;
        EXPECT_EQ(printable(tree.key(m)), printable(row.key));
        EXPECT_EQ(tree.parent(m), tree.parent(n));
        // The copy goes directly behind its original, not to the end of the list and not behind
        // earlier copies.
        EXPECT_EQ(*tree.indexInParent(m), *tree.indexInParent(n) + 1);
        EXPECT_EQ(tree.subtreeSize(m), size);
        EXPECT_TRUE(tree.subtree(m) == original);
        // Every node of the copy is new: nothing is shared with the original.
        std::vector<NodeID> stack {m};
        // Visits the copy with an explicit stack. The order of the visits does not matter, since
        // each node is checked on its own against the old slot count.
        while (!stack.empty()) {
            NodeID id = stack.back();
            stack.pop_back();
            EXPECT_GE(id.raw, slots) << "node " << id.raw << " of the copy is not new";
            for (NodeID child : tree.children(id))
                stack.push_back(child);
        }
    }
}

// Duplicating the same node three times pushes the earlier copies to the right, so the newest one
// comes first and the numbers run downwards in the document.
TEST(EditingOperationsTest, DuplicateAgainAndAgain)
{
    JSONTree tree = parseOK(R"({"x":[1]})");
    const NodeID x = nodeAt(tree, {0});
    for (std::string_view expected : {"x copia", "x copia 2", "x copia 3"}) {
        auto change = tree.changeForDuplicate(x);
        ASSERT_TRUE(change && change->focus);
        tree.apply(change->edits);
        EXPECT_EQ(tree.key(*change->focus), expected);
        EXPECT_EQ(tree.indexInParent(*change->focus), 1) << "always right after the original";
    }
    EXPECT_EQ(compact(tree), R"({"x":[1],"x copia 3":[1],"x copia 2":[1],"x copia":[1]})");

    // The copies are independent of the original.
    const NodeID copyElement = nodeAt(tree, {1, 0});
    // Index 1 is the newest copy, "x copia 3". Changing its element must leave the other three
    // arrays at 1, which would fail if copies shared their children.
    tree.apply(Edits {TreeEdit::setValue(copyElement, NodeKind::number, "2")});
    EXPECT_EQ(compact(tree), R"({"x":[1],"x copia 3":[2],"x copia 2":[1],"x copia":[1]})");
}

// ---- move --------------------------------------------------------------------------------------

TEST(EditingOperationsTest, Move)
{
    struct Row
    {
        std::string_view document;
        Positions target;
        // Signed distance among the siblings: positive goes towards the end, negative towards the
        // front. A distance that leaves the list is refused, not shortened to the nearest end.
        std::int64_t by;
        std::string_view after; // empty: refused
        const char *reason;
    };
    const Row rows[] = {
        {"[1,2,3]", {0}, 1, "[2,1,3]", "first down"},
        {"[1,2,3]", {1}, 1, "[1,3,2]", "middle down"},
        {"[1,2,3]", {1}, -1, "[2,1,3]", "middle up"},
        {"[1,2,3]", {2}, -1, "[1,3,2]", "last up"},
        {"[1,2,3]", {0}, 2, "[2,3,1]", "by two, to the end"},
        {"[1,2,3]", {2}, -2, "[3,1,2]", "by two, to the front"},
        {"[1,2,3]", {0}, -1, "", "first up"},
        {"[1,2,3]", {2}, 1, "", "last down"},
        {"[1,2,3]", {1}, 0, "", "by zero"},
        {"[1,2,3]", {0}, 3, "", "past the end"},
        {"[1,2,3]", {2}, -3, "", "past the front"},
        {"[1]", {0}, 1, "", "only child down"},
        {"[1]", {0}, -1, "", "only child up"},
        {"[1]", {}, 1, "", "the root"},
        {R"({"a":1,"a":2})", {0}, 1, R"({"a":2,"a":1})", "equal keys, found by id"},
        {R"({"a":1,"a":2})", {1}, -1, R"({"a":2,"a":1})", "the second of equal keys"},
        {"[7,7,8]", {1}, 1, "[7,8,7]", "equal values, found by id"},
        {R"({"o":{"x":[1],"y":2}})", {0, 0}, 1, R"({"o":{"y":2,"x":[1]}})", "a nested member"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + std::string(row.document) + " by "
            + std::to_string(row.by));
        JSONTree tree = parseOK(row.document);
        const NodeID n = nodeAt(tree, row.target);
        // A move relinks the existing node, so ids held elsewhere stay valid and no slot is used,
        // even when the move is refused.
        const auto slots = tree.slotCount();
        auto change = tree.changeForMove(n, row.by);
        EXPECT_EQ(tree.slotCount(), slots) << "a move appends nothing";
        if (row.after.empty()) {
            expectRefused(tree, change, row.document);
            continue;
        }
        // Parent and position are read before the edits are applied, while the node is still in
        // its old place.
        const NodeID p = *tree.parent(n);
        const auto i = *tree.indexInParent(n);
        ASSERT_TRUE(change);
        EXPECT_EQ(change->focus, n);
        // The insertion index counts in the list from which the node has already been taken, so no
        // correction is needed. Moving the first of [1,2,3] by two leaves [2,3], and index 2 then
        // gives [2,3,1].
        EXPECT_EQ(change->edits, (Edits {TreeEdit::remove(n), TreeEdit::insert(n, p, i + row.by)}));
        expectApplied(tree, change, row.after);
        EXPECT_EQ(tree.indexInParent(n), i + row.by);
        tree.apply(tree.apply(change->edits)); // undone and redone: still the same node moved
        EXPECT_EQ(tree.indexInParent(n), i + row.by);
    }
}

// ---- delete ------------------------------------------------------------------------------------

TEST(EditingOperationsTest, Delete)
{
    struct Row
    {
        std::string_view document;
        Positions target;
        std::string_view after; // empty: refused
        // The focus is the next sibling, else the previous one, else the parent. Deleting the 2
        // from [1,2,3] focuses the 3, which is position 2 before the change but 1 after it.
        Positions focus; // in the document before the change
        const char *reason;
    };
    const Row rows[] = {
        {"[1,2,3]", {1}, "[1,3]", {2}, "the middle focuses the next"},
        {"[1,2,3]", {0}, "[2,3]", {1}, "the first focuses the next"},
        {"[1,2,3]", {2}, "[1,2]", {1}, "the last focuses the one before"},
        {"[[1]]", {0, 0}, "[[]]", {0}, "an only child focuses its parent"},
        {R"({"a":{"b":1}})", {0, 0}, R"({"a":{}})", {0}, "an only member"},
        {R"({"a":[1,[2,3]],"b":0})", {0}, R"({"b":0})", {1}, "a whole subtree"},
        {R"({"a":1,"a":2,"a":3})", {1}, R"({"a":1,"a":3})", {2}, "equal keys: by id"},
        {"[4,4]", {1}, "[4]", {0}, "equal values: by id"},
        {"[1]", {}, "", {}, "the root"},
        {"5", {}, "", {}, "a scalar root"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + std::string(row.document));
        JSONTree tree = parseOK(row.document);
        const NodeID n = nodeAt(tree, row.target);
        auto change = tree.changeForDelete(n);
        if (row.after.empty()) {
            expectRefused(tree, change, row.document);
            continue;
        }
        ASSERT_TRUE(change);
        EXPECT_EQ(change->edits, Edits {TreeEdit::remove(n)});
        // Compared before the edits are applied, since the expected positions would lead to
        // another node afterwards.
        EXPECT_EQ(change->focus, nodeAt(tree, row.focus));
        // Both sizes have to be taken while the node is still linked. The count must then fall by
        // the whole subtree, not by one.
        const auto count = tree.nodeCount();
        const auto size = tree.subtreeSize(n);
        expectApplied(tree, change, row.after);
        EXPECT_EQ(tree.nodeCount(), count - size);
        // The removed node keeps its slot and loses only its parent. This is what lets undo link
        // the same id again.
        EXPECT_EQ(tree.parent(n), std::nullopt);
    }
}

// Duplicate, move and delete refuse a node that is not in the tree.
TEST(EditingOperationsTest, UnlinkedNodesAreRefused)
{
    // Covers nodes that were detached together with their children as well as one that was
    // appended and not yet linked. With both members gone the visible document is {}.
    JSONTree tree = parseOK(R"({"a":[1,2],"b":{"c":3}})");
    const NodeID a = nodeAt(tree, {0});
    const NodeID b = nodeAt(tree, {1});
    ASSERT_TRUE(tree.detach(a));
    ASSERT_TRUE(tree.detach(b));
    const NodeID fresh = tree.append(NodeKind::string, "k", "v");
    const std::string_view text = "{}";
    for (NodeID n : {a, b, fresh}) {
        SCOPED_TRACE(n.raw);
        expectRefused(tree, tree.changeForDuplicate(n), text);
        expectRefused(tree, tree.changeForMove(n, 1), text);
        expectRefused(tree, tree.changeForMove(n, -1), text);
        expectRefused(tree, tree.changeForDelete(n), text);
        expectRefused(tree, tree.changeForInsert(n, false), text);
        expectRefused(tree, tree.changeForPaste(parseOK("1"), n, false), text);
        // Both container kinds are tried because a change to the kind a node already has is
        // refused anyway. For the array, the object and the string alike, at least one of these
        // two calls asks for a real change.
        expectRefused(tree, tree.changeForType(n, NodeKind::array), text);
        expectRefused(tree, tree.changeForType(n, NodeKind::object), text);
    }
}

// ---- change of kind ----------------------------------------------------------------------------

// Every pair of kinds, for a member between two siblings and for an element.
TEST(EditingOperationsTest, ChangeTypeBetweenEveryPairOfKinds)
{
    struct Sample
    {
        NodeKind kind;
        std::string_view json;
    };
    const Sample samples[] = {
        {NodeKind::object, R"({"m":1,"n":[2]})"},
        {NodeKind::array, "[1,[2]]"},
        {NodeKind::string, R"(" 42 ")"},
        {NodeKind::number, "2.5"},
        {NodeKind::bool_, "true"},
        {NodeKind::null, "null"},
    };
    // expected[from][to]: the new value's JSON; empty where the change is refused.
    const std::string_view expected[6][6] = {
        /* object */ {"", "[]", R"("")", "0", "false", "null"},
        /* array  */ {"{}", "", R"("")", "0", "false", "null"},
        /* string */ {"{}", "[]", "", "42", "false", "null"},
        /* number */ {"{}", "[]", R"("2.5")", "", "true", "null"},
        /* bool   */ {"{}", "[]", R"("true")", "1", "", "null"},
        /* null   */ {"{}", "[]", R"("")", "0", "false", ""},
    };
    for (const Sample &from : samples)
        for (NodeKind to : allKinds)
            for (bool inArray : {false, true}) {
                const std::string_view value = expected[rawValue(from.kind)][rawValue(to)];
                SCOPED_TRACE(std::string(displayName(from.kind)) + " to "
                    + std::string(displayName(to)) + (inArray ? " in an array" : " in an object"));
                // The node under test is at index 1 in both documents, with a sibling on each
                // side. A replacement put at either end would show up in the text.
                const std::string text = inArray
                    ? "[0," + std::string(from.json) + ",9]"
                    : R"({"a":0,"k":)" + std::string(from.json) + R"(,"z":9})";
                JSONTree tree = parseOK(text);
                const NodeID n = nodeAt(tree, {1});
                // The ids are kept, and not only the text, because undo has to bring back the same
                // nodes and not equal ones.
                const std::vector<NodeID> before = liveNodes(tree);
                const auto slots = tree.slotCount();
                auto change = tree.changeForType(n, to);
                if (value.empty()) {
                    expectRefused(tree, change, text);
                    continue;
                }
                const std::string after = inArray
                    ? "[0," + std::string(value) + ",9]"
                    : R"({"a":0,"k":)" + std::string(value) + R"(,"z":9})";
                const Edits inverse = expectApplied(tree, change, after);
                ASSERT_TRUE(change && change->focus);
                const NodeID m = *change->focus;
                EXPECT_EQ(tree.kind(m), to);
                EXPECT_EQ(nodeAt(tree, {1}), m) << "at the same position";
                // Between two scalar kinds the node is kept and given a new kind and text. As soon
                // as a container is involved on either side, a new empty node takes over the key
                // and position of the old one, whose children stay attached to it.
                if (!isContainer(from.kind) && !isContainer(to)) {
                    EXPECT_EQ(m, n) << "a scalar changes in place";
                    EXPECT_EQ(tree.slotCount(), slots) << "nothing appended";
                    // The tree is in its changed state here, so the scalar read from it is the
                    // converted text that the edit must carry.
                    EXPECT_EQ(change->edits,
                        Edits {TreeEdit::setValue(n, to, std::string(tree.scalar(n)))});
                } else {
                    EXPECT_NE(m, n) << "a container kind replaces the node";
                    EXPECT_GE(m.raw, slots);
                    EXPECT_EQ(tree.key(m), inArray ? "" : "k");
                    EXPECT_TRUE(tree.children(m).empty());
                    // Index 1 is right again because the old node is removed first. Inserting
                    // before removing would need another index when working on the same list.
                    EXPECT_EQ(change->edits,
                        (Edits {TreeEdit::remove(n), TreeEdit::insert(m, tree.root(), 1)}));
                }
                // Undo brings the old node back whole, with the same ids below it.
                tree.apply(inverse);
                EXPECT_EQ(liveNodes(tree), before);
                EXPECT_EQ(compact(tree), text);
            }
}

// The root can change its kind although it can be neither moved, duplicated nor deleted. If a
// container is involved it is replaced by another node, so an id of the root held from before no
// longer names the root afterwards.
TEST(EditingOperationsTest, ChangeTypeOfTheRoot)
{
    struct Row
    {
        std::string_view document;
        NodeKind to;
        std::string_view after;
        bool inPlace;
    };
    const Row rows[] = {
        {R"({"a":{"b":[1,2]},"c":null})", NodeKind::array, "[]", false},
        {"[1]", NodeKind::object, "{}", false},
        {"[1]", NodeKind::number, "0", false},
        {R"({"a":1})", NodeKind::string, R"("")", false},
        {"7", NodeKind::array, "[]", false},
        {"7", NodeKind::string, R"("7")", true},
        {R"("TRUE")", NodeKind::bool_, "true", true},
        {"null", NodeKind::number, "0", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.document) + " to " + std::string(displayName(row.to)));
        JSONTree tree = parseOK(row.document);
        const NodeID root = tree.root();
        const std::vector<NodeID> before = liveNodes(tree);
        auto change = tree.changeForType(root, row.to);
        const Edits inverse = expectApplied(tree, change, row.after);
        ASSERT_TRUE(change);
        // In place means that the id survives, as with 7 turned into "7". For [1] turned into 0
        // the ids must differ.
        EXPECT_EQ(tree.root() == root, row.inPlace);
        EXPECT_EQ(change->focus, tree.root());
        // Each target value in the table is a scalar or an empty container, so a single node
        // remains whatever the size of the old document.
        EXPECT_EQ(tree.nodeCount(), 1);
        tree.apply(inverse);
        EXPECT_EQ(tree.root(), root);
        EXPECT_EQ(liveNodes(tree), before) << "undo brings back the same nodes";
        EXPECT_EQ(compact(tree), row.document);
    }
}

TEST(EditingOperationsTest, ChangeTypeConversions)
{
    struct Row
    {
        std::string_view value;
        NodeKind to;
        std::string_view after;
    };
    // A number is false only if it counts as zero. 1e-400 is too small for a double and does so,
    // while 1e400 is too large for one and is true. A string is true whatever the case of the
    // word, but "1" is not. The spaces trimmed around a number include the no-break space and the
    // ideographic space.
    const Row rows[] = {
        {"0", NodeKind::bool_, "false"},
        {"2.5", NodeKind::bool_, "true"},
        {"1e-400", NodeKind::bool_, "false"},
        {"-0", NodeKind::bool_, "false"},
        {"1e400", NodeKind::bool_, "true"},
        {R"("TRUE")", NodeKind::bool_, "true"},
        {R"("1")", NodeKind::bool_, "false"},
        {"true", NodeKind::number, "1"},
        {"false", NodeKind::number, "0"},
        {R"("abc")", NodeKind::number, "0"},
        {R"(" 42 ")", NodeKind::number, "42"},
        {"\"\u00a042\u3000\"", NodeKind::number, "42"},
        {R"("x")", NodeKind::null, "null"},
        {"null", NodeKind::string, R"("")"},
        {"12", NodeKind::string, R"("12")"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(printable(row.value) + " to " + std::string(displayName(row.to)));
        JSONTree tree = parseOK("[" + std::string(row.value) + "]");
        expectApplied(tree, tree.changeForType(nodeAt(tree, {0}), row.to),
            "[" + std::string(row.after) + "]");
    }

    // A string turned into null has an empty scalar, and back it is an empty string.
    JSONTree tree = parseOK(R"({"k":"text"})");
    // The same id serves for both conversions because scalars change in place. The text is dropped
    // on the way to null, so converting back gives an empty string; only undo would recover it.
    const NodeID k = nodeAt(tree, {0});
    expectApplied(tree, tree.changeForType(k, NodeKind::null), R"({"k":null})");
    EXPECT_EQ(tree.scalar(k), "");
    expectApplied(tree, tree.changeForType(k, NodeKind::string), R"({"k":""})");
}

// ---- subtree and appendCopy --------------------------------------------------------------------

TEST(EditingOperationsTest, Subtree)
{
    // The positions {0, 1} name "gone", which is detached so that the extracted tree has something
    // to leave out.
    JSONTree tree = parseOK(R"({"a":{"b":[1,{"c":"d"}],"gone":[0],"e":null},"f":2})");
    const NodeID a = nodeAt(tree, {0});
    ASSERT_TRUE(tree.detach(nodeAt(tree, {0, 1})));
    const std::string text = compact(tree);

    const JSONTree sub = tree.subtree(a);
    EXPECT_TRUE(sub == parseOK(R"({"b":[1,{"c":"d"}],"e":null})"));
    // The object itself, b, the 1, the inner object, c and e. The detached array and its element
    // are not among them.
    EXPECT_EQ(sub.nodeCount(), 6) << "only the live nodes";
    EXPECT_EQ(countReachable(sub), 6);
    // Slot 0 holds the sentinel, the parent of the root in each tree. The extracted node hangs
    // below that of the new tree and keeps no link to its former parent.
    EXPECT_EQ(sub.parent(sub.root()), NodeID {0}) << "under its own sentinel";
    EXPECT_EQ(compact(tree), text) << "the source is not changed";

    // The path goes through a, b and the second element to c. A scalar can be extracted as well
    // and becomes the root of a document of its own.
    const JSONTree leaf = tree.subtree(nodeAt(tree, {0, 0, 1, 0}));
    EXPECT_TRUE(leaf == parseOK(R"("d")"));
    EXPECT_EQ(leaf.nodeCount(), 1);
    EXPECT_TRUE(tree.subtree(tree.root()) == tree);
}

TEST(EditingOperationsTest, AppendCopyInPreOrder)
{
    const JSONTree source = parseOK(R"({"a":[1,2],"b":{"c":3}})");
    JSONTree tree = parseOK("[true]");
    // The document [true] takes three slots, so the copied root gets id 3, a gets 4, its elements
    // 5 and 6, b gets 7 and c gets 8.
    const auto slots = tree.slotCount();
    const NodeID copy = tree.appendCopy(source.root(), source, std::nullopt);
    EXPECT_EQ(copy.raw, slots) << "the first copy takes the next slot";
    EXPECT_EQ(tree.slotCount(), slots + 6);
    // Only the array and its element count so far, even though the table already holds six more
    // nodes.
    EXPECT_EQ(tree.nodeCount(), 2) << "nothing is counted before it is attached";
    EXPECT_EQ(tree.parent(copy), std::nullopt);
    EXPECT_EQ(compact(tree), "[true]");

    // Pre-order ids: a, 1, 2, b, c follow the copied root.
    const auto s = static_cast<std::int32_t>(slots);
    const struct
    {
        std::int32_t raw;
        NodeKind kind;
        std::string_view key;
        std::string_view scalar;
        std::int32_t parent;
    } expected[] = {
        {s + 1, NodeKind::array, "a", "", s},
        {s + 2, NodeKind::number, "", "1", s + 1},
        {s + 3, NodeKind::number, "", "2", s + 1},
        {s + 4, NodeKind::object, "b", "", s},
        {s + 5, NodeKind::number, "c", "3", s + 4},
    };
    // Parent ids are checked as well, since they have to be translated from the source table to
    // this one. Copied unchanged, they would point at unrelated nodes.
    for (const auto &row : expected) {
        SCOPED_TRACE(row.raw);
        const NodeID id {row.raw};
        EXPECT_EQ(tree.kind(id), row.kind);
        EXPECT_EQ(tree.key(id), row.key);
        EXPECT_EQ(tree.scalar(id), row.scalar);
        EXPECT_EQ(tree.parent(id), NodeID {row.parent});
    }
    EXPECT_EQ(childList(tree, copy), (std::vector<NodeID> {NodeID {s + 1}, NodeID {s + 4}}));

    // Attaching returns how many nodes became part of the document, here the whole copy. Index 1
    // puts it behind the existing element.
    EXPECT_EQ(tree.attach(copy, tree.root(), 1), 6);
    EXPECT_EQ(compact(tree), R"([true,{"a":[1,2],"b":{"c":3}}])");
}

// A tree can be built up in pieces below a node that is itself not linked yet, and then be
// attached in one step.
TEST(EditingOperationsTest, AppendCopyUnderAnUnlinkedParent)
{
    const JSONTree source = parseOK(R"([{"x":1}])");
    JSONTree tree = parseOK("{}");
    const NodeID holder = tree.append(NodeKind::array, "held", "");
    // With a parent given, each copy is added at the end of its children, so the order of the two
    // calls is the order in the list.
    const NodeID first = tree.appendCopy(source.root(), source, holder);
    const NodeID second = tree.appendCopy(nodeAt(source, {0}), source, holder);
    EXPECT_EQ(childList(tree, holder), (std::vector<NodeID> {first, second}));
    EXPECT_EQ(tree.parent(first), holder);
    // Having a parent is not enough to be counted: the holder is not reachable from the root, so
    // the root is still alone.
    EXPECT_EQ(tree.nodeCount(), 1);
    // Six nodes arrive together: the holder, three from the first copy and two from the second.
    // With the root that makes seven. The key "held" was set when the holder was appended.
    EXPECT_EQ(tree.attach(holder, tree.root(), 0), 6);
    EXPECT_EQ(compact(tree), R"({"held":[[{"x":1}],{"x":1}]})");
    EXPECT_EQ(tree.nodeCount(), 7);
}

} // namespace
} // namespace jsoncore

// Nesting is bounded by memory only: every walk over a tree is an explicit stack. Each test runs
// on a thread with a 256 KiB stack, where one frame per level would overflow within a few
// thousand levels and crash the test.
#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSerializer.h>
#include <jsoncore/TreeOutline.h>

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::compact;
using test::repeat;
using test::runWithSmallStack;
using Indent = JSONStyle::Indent;

// At a million levels even a few bytes of stack per level would exceed 256 KiB.
constexpr std::size_t deep = 1'000'000;

// With nothing inside, the innermost array is empty and the tree has `levels` nodes; an inner
// value adds its own nodes to that.
std::string nestedArrays(std::size_t levels, std::string_view inner = "")
{
    return repeat("[", levels) + std::string(inner) + repeat("]", levels);
}

// The inner value cannot be empty here, since each key needs one. nestedObjects(2) gives
// {"a":{"a":1}}, which is three nodes: two objects and the number.
std::string nestedObjects(std::size_t levels, std::string_view inner = "1")
{
    return repeat(R"({"a":)", levels) + std::string(inner) + repeat("}", levels);
}

// Parse, write, compare, copy, edit and destroy, all on the small stack.
void exerciseDeepDocument(const std::string &text, std::int64_t nodes)
{
    // An ASSERT that fails in here returns from the lambda and not from the calling test.
    runWithSmallStack([&] {
        std::optional<JSONTree> tree;
        {
            auto parsed = JSONParser::parse(text);
            ASSERT_TRUE(parsed) << ::testing::PrintToString(parsed.error());
            tree = std::move(*parsed);
        }
        EXPECT_EQ(tree->nodeCount(), nodes);
        EXPECT_EQ(tree->subtreeSize(tree->root()), nodes);
        // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both strings,
        // megabytes long, on a failure.
        EXPECT_TRUE(compact(*tree) == text) << "compact output differs from the input";

        std::optional<JSONTree> copy = *tree;
        EXPECT_TRUE(*copy == *tree);

        // Cut the whole chain below the root off the copy and hang it back.
        NodeID first = copy->children(copy->root())[0];
        // detach() returns the old parent and index, which attach() needs to put the chain back in
        // the same place.
        auto where = copy->detach(first);
        ASSERT_TRUE(where);
        // Detached nodes are not counted, so the root alone is left.
        EXPECT_EQ(copy->nodeCount(), 1);
        EXPECT_FALSE(*copy == *tree);
        // attach() returns the number of nodes it brought back: all except the root.
        EXPECT_EQ(copy->attach(first, where->first, where->second), nodes - 1);
        EXPECT_TRUE(*copy == *tree);

        auto reread = JSONParser::parse(compact(*copy));
        ASSERT_TRUE(reread);
        EXPECT_TRUE(*reread == *tree);

        // Both trees are destroyed here, still on the small stack, so a destructor that called
        // itself per level would overflow too.
        copy.reset();
        tree.reset();
    });
}

TEST(DepthTest, MillionNestedArrays)
{
    // The innermost array is empty, so there are as many nodes as levels; the object tests have
    // the scalar at the bottom as one more.
    exerciseDeepDocument(nestedArrays(deep), deep);
}

TEST(DepthTest, MillionNestedObjects)
{
    exerciseDeepDocument(nestedObjects(deep), deep + 1);
}

TEST(DepthTest, MillionLevelsOfAlternatingKinds)
{
    // Each repeat opens an array and an object, so half a million repeats give a million
    // containers, plus the null.
    exerciseDeepDocument(repeat(R"([{"a":)", deep / 2) + "null" + repeat("}]", deep / 2), deep + 1);
}

TEST(DepthTest, DeepDifferenceIsFound)
{
    runWithSmallStack([] {
        // The two trees are alike down to the last value, so the comparison has to walk the full
        // depth before it can answer.
        auto left = JSONParser::parse(nestedArrays(deep, "1"));
        auto right = JSONParser::parse(nestedArrays(deep, "2"));
        ASSERT_TRUE(left && right);
        EXPECT_FALSE(*left == *right);
        // One level less outside makes up for the object passed as the inner value. Both trees
        // have a million objects, and just the last key, b against a, tells them apart.
        auto keyed = JSONParser::parse(nestedObjects(deep - 1, R"({"b":1})"));
        auto plain = JSONParser::parse(nestedObjects(deep));
        ASSERT_TRUE(keyed && plain);
        EXPECT_FALSE(*keyed == *plain) << "the innermost key differs";
    });
}

// A failed parse throws away a partial tree a million levels deep.
TEST(DepthTest, ErrorsDeepDown)
{
    runWithSmallStack([] {
        const std::int64_t n = deep;
        auto unclosed = JSONParser::parse(repeat("[", deep));
        ASSERT_FALSE(unclosed);
        // Input that ends where a value could start is reported at its end: n brackets fill
        // offsets 0 to n - 1, so the offset is n and the column n + 1.
        EXPECT_EQ(unclosed.error(), (JSONParseError {"Se esperaba un valor", n, 1, n + 1}));

        auto open = JSONParser::parse(repeat("[", deep) + "1");
        ASSERT_FALSE(open);
        EXPECT_EQ(
            open.error(), (JSONParseError {"Falta ']' para cerrar el arreglo", n + 1, 1, n + 2}));

        auto bad = JSONParser::parse(repeat(R"({"a":)", deep) + "x");
        ASSERT_FALSE(bad);
        // Each level takes the five bytes {"a": and so the x is at offset 5 * n, which is
        // 5,000,000.
        EXPECT_EQ(bad.error(), (JSONParseError {"Valor inesperado", 5 * n, 1, 5 * n + 1}));
    });
}

TEST(DepthTest, DeepContent)
{
    runWithSmallStack([] {
        const std::string text = nestedObjects(deep);
        JSONContent content(text);
        ASSERT_TRUE(content.tree());
        EXPECT_EQ(content.style(), JSONStyle::compact());
        EXPECT_TRUE(content.data() == text);
        auto exported = content.data(JSONStyle::compact());
        ASSERT_TRUE(exported);
        EXPECT_TRUE(*exported == text);
        JSONContent copy = content;
        EXPECT_TRUE(copy.editTree([](JSONTree &tree) {
            // The root has the single member a, so index 1 puts the new one behind it.
            tree.attach(tree.append(NodeKind::null, "b", ""), tree.root(), 1);
            return true;
        }));
        // The expected text is the old one with its last brace cut off and the new member and a
        // brace added. The style detected on loading is compact, so the rewritten tree adds no
        // blanks.
        EXPECT_TRUE(copy.data() == text.substr(0, text.size() - 1) + R"(,"b":null})");
    });
}

// The innermost node of a chain of single children.
NodeID deepest(const JSONTree &tree)
{
    // Follows the first child in a loop, without recursion, until a node has none; that is a
    // scalar or an empty container.
    NodeID id = tree.root();
    while (!tree.children(id).empty())
        id = tree.children(id)[0];
    return id;
}

TEST(DepthTest, DeepPaths)
{
    runWithSmallStack([] {
        auto objects = JSONParser::parse(nestedObjects(deep));
        ASSERT_TRUE(objects);
        // The number lies below a million objects, so the path has one .a for each of them.
        EXPECT_TRUE(objects->path(deepest(*objects)) == "$" + repeat(".a", deep));
        auto arrays = JSONParser::parse(nestedArrays(deep));
        ASSERT_TRUE(arrays);
        // One step fewer than above: the deepest node is the millionth array itself, and the root
        // array adds nothing to the path.
        EXPECT_TRUE(arrays->path(deepest(*arrays)) == "$" + repeat("[0]", deep - 1));
    });
}

// Copies of a million-level subtree: subtree(), appendCopy() and a duplicate with its undo.
TEST(DepthTest, DeepCopies)
{
    runWithSmallStack([] {
        const std::string text = repeat(R"([{"a":)", deep / 2) + "1" + repeat("}]", deep / 2);
        // The extra outer array gives the chain a parent, so it can be copied as a subtree and
        // gain a sibling when duplicated.
        auto parsed = JSONParser::parse("[" + text + "]");
        ASSERT_TRUE(parsed);
        JSONTree tree = std::move(*parsed);
        const NodeID chain = tree.children(tree.root())[0];
        const std::int64_t size = tree.subtreeSize(chain);
        // A million containers and the number at the bottom.
        EXPECT_EQ(size, static_cast<std::int64_t>(deep) + 1);

        JSONTree sub = tree.subtree(chain);
        EXPECT_EQ(sub.nodeCount(), size);
        EXPECT_TRUE(compact(sub) == text);

        JSONTree other(NodeKind::array, "");
        const NodeID copy = other.appendCopy(sub.root(), sub, std::nullopt);
        EXPECT_EQ(other.attach(copy, other.root(), 0), size);
        // The copy hangs in a fresh array just as the chain hangs in `tree`, so the two are equal.
        // `other` then serves as the untouched reference for the undo below.
        EXPECT_TRUE(other == tree);

        auto change = tree.changeForDuplicate(chain);
        ASSERT_TRUE(change);
        // apply() returns the edits that take the change back; they are applied below to undo it.
        auto inverse = tree.apply(change->edits);
        // The outer array plus two chains of 1,000,001 nodes, 2,000,003 in all.
        EXPECT_EQ(tree.nodeCount(), 2 * size + 1);
        EXPECT_TRUE(compact(tree) == "[" + text + "," + text + "]");
        tree.apply(inverse);
        EXPECT_TRUE(tree == other);
        EXPECT_EQ(tree.nodeCount(), size + 1);
    });
}

// An outline of a million levels, everything open: listing, editing deep down, revealing,
// changing the root's kind and undoing it.
TEST(DepthTest, DeepOutline)
{
    runWithSmallStack([] {
        auto parsed = JSONParser::parse(nestedObjects(deep));
        ASSERT_TRUE(parsed);
        JSONTree tree = std::move(*parsed);
        const NodeID leaf = deepest(tree);
        const std::size_t rows = deep + 1;

        std::optional<TreeOutline> outline(std::in_place);
        outline->rebuild(tree);
        // After rebuild() the root is open and its child is not, which gives two rows.
        EXPECT_EQ(outline->rows().size(), 2u);
        // The third argument extends the change to all levels below. The call near the end of the
        // test uses it the same way to close them.
        outline->setExpanded(tree.root(), true, true, tree);
        ASSERT_EQ(outline->rows().size(), rows);
        EXPECT_EQ(outline->rows().back().id, leaf);
        // The root has depth 0, so the number below a million objects has depth 1,000,000 and is
        // the last of 1,000,001 rows.
        EXPECT_EQ(outline->rows().back().depth, static_cast<std::int64_t>(deep));
        EXPECT_EQ(outline->rowIndex(leaf), rows - 1);

        // A value edit at the bottom, passed to update() as the tree editor does.
        std::vector<TreeEdit> edits {TreeEdit::setValue(leaf, NodeKind::string, "x")};
        auto inverse = tree.apply(edits);
        // update() gets the applied edits followed by their inverse, and the tree as it is after
        // the change; the two type changes below keep to the same order.
        edits.insert(edits.end(), inverse.begin(), inverse.end());
        outline->update(edits, tree);
        EXPECT_EQ(TreeOutline::preview(outline->rows().back(), tree), "x");

        // Revealing the leaf in a fresh outline opens the whole chain.
        TreeOutline fresh;
        fresh.rebuild(tree);
        fresh.reveal(leaf, tree);
        // Each level has a single child, so opening the ancestors of the leaf shows as many rows
        // as opening everything.
        EXPECT_TRUE(fresh.rows() == outline->rows());

        // The root becomes an array and back: the million-level subtree returns whole.
        auto change = tree.changeForType(tree.root(), NodeKind::array);
        ASSERT_TRUE(change);
        auto undo = tree.apply(change->edits);
        std::vector<TreeEdit> both = change->edits;
        both.insert(both.end(), undo.begin(), undo.end());
        outline->update(both, tree);
        // Nothing is shown below the replacing array, yet the outline still remembers which nodes
        // of the old subtree were open.
        EXPECT_EQ(outline->rows().size(), 1u);
        auto redo = tree.apply(undo);
        // Going back swaps the roles: the undo edits are now the applied ones, and what apply()
        // returned for them is the inverse.
        both = undo;
        both.insert(both.end(), redo.begin(), redo.end());
        outline->update(both, tree);
        EXPECT_EQ(outline->rows().size(), rows) << "still open all the way down";
        EXPECT_TRUE(outline->rows() == fresh.rows());

        outline->setExpanded(tree.root(), false, true, tree);
        EXPECT_EQ(outline->rows().size(), 1u);
        EXPECT_EQ(outline->expanded().size(), 1u) << "the replaced root's id stays";
        // Destroys the outline while still on the small stack.
        outline.reset();
    });
}

// Pretty output grows with the square of the depth, so it is checked at 2,000 levels.
constexpr std::size_t prettyDepth = 2'000;

std::string indent(std::string_view unit, std::size_t depth)
{
    return repeat(unit, depth);
}

TEST(DepthTest, PrettyNestedArrays)
{
    std::string expected;
    // Levels 0 to 1,998 open on lines of their own. The innermost array is empty and stays on one
    // line, so it is added apart from the loop.
    for (std::size_t d = 0; d + 1 < prettyDepth; ++d)
        expected += indent("  ", d) + "[\n";
    expected += indent("  ", prettyDepth - 1) + "[]\n";
    // The test comes before the decrement, so the body sees 1,998 down to 0 and the unsigned
    // counter is not used after it wraps. With two spaces per level the whole text is 2 * 2,000 *
    // 2,000 + 1 = 8,000,001 bytes.
    for (std::size_t d = prettyDepth - 1; d-- > 0;)
        expected += indent("  ", d) + "]\n";

    runWithSmallStack([&] {
        auto tree = JSONParser::parse(nestedArrays(prettyDepth));
        ASSERT_TRUE(tree);
        const std::string out = test::pretty(*tree);
        EXPECT_TRUE(out == expected) << "pretty output differs; " << out.size() << " bytes, "
                                     << expected.size() << " expected";
        auto reread = JSONParser::parse(out);
        ASSERT_TRUE(reread);
        EXPECT_TRUE(*reread == *tree);
    });
}

// Indented, a million levels would need about 10^12 bytes: refused at once as an allocation that
// cannot succeed (which the application reports as lack of memory), while compact still works.
TEST(DepthTest, PrettyTextLargerThanMemoryIsRefusedAtOnce)
{
    runWithSmallStack([&] {
        auto tree = JSONParser::parse(nestedArrays(deep, "1"));
        ASSERT_TRUE(tree);
        EXPECT_THROW(test::pretty(*tree), std::bad_alloc);
        EXPECT_THROW(test::pretty(*tree, Indent::tab), std::bad_alloc);
        EXPECT_TRUE(compact(*tree) == nestedArrays(deep, "1"));
    });
    // Deep enough for the count, small enough to fit: written as usual.
    runWithSmallStack([&] {
        constexpr std::size_t levels = 4'100;
        auto tree = JSONParser::parse(nestedArrays(levels, "1"));
        ASSERT_TRUE(tree);
        const std::string out = test::pretty(*tree, Indent::tab);
        // Level d (from 0) adds its brackets, its child's line break (a line feed and d + 1 tabs)
        // and its closing one (d tabs); then the "1" and the final line feed.
        const std::size_t expected = levels * (levels - 1) + 5 * levels + 2;
        EXPECT_EQ(out.size(), expected);
        auto reread = JSONParser::parse(out);
        ASSERT_TRUE(reread);
        EXPECT_TRUE(*reread == *tree);
    });
}

TEST(DepthTest, PrettyNestedObjects)
{
    for (auto [kind, unitText] :
        {std::pair {Indent::tab, "\t"}, std::pair {Indent::fourSpaces, "    "}}) {
        const Indent indentKind = kind;
        const std::string_view unit = unitText;
        std::string expected = "{\n";
        // The outermost brace has no key and is already written, so this adds the 1,999 objects
        // that are members.
        for (std::size_t d = 1; d < prettyDepth; ++d)
            expected += indent(unit, d) + "\"a\": {\n";
        expected += indent(unit, prettyDepth) + "\"a\": 1\n";
        // Starts one higher than in the array test, because all 2,000 objects have a closing line
        // of their own, at depths 1,999 to 0.
        for (std::size_t d = prettyDepth; d-- > 0;)
            expected += indent(unit, d) + "}\n";

        runWithSmallStack([&] {
            auto tree = JSONParser::parse(nestedObjects(prettyDepth));
            ASSERT_TRUE(tree);
            // With one key per object there is nothing to reorder, so both settings must give the
            // same text.
            for (bool sortKeys : {false, true}) {
                const std::string out = test::pretty(*tree, indentKind, sortKeys);
                EXPECT_TRUE(out == expected)
                    << "indent " << JSONStyle::rawValue(indentKind) << ", sorted " << sortKeys;
                // Sorting leaves no trace in the text, so detect() reports false for both
                // settings.
                EXPECT_EQ(JSONStyle::detect(out), JSONStyle::pretty(indentKind, false));
            }
        });
    }
}

} // namespace
} // namespace jsoncore

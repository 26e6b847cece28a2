/*
 * Checks when two trees count as equal: same kinds, same order of children, same keys in objects,
 * and texts that match under canonical equivalence. A table of parsed pairs covers the rules for
 * content, and further tests build or edit trees by hand so that their ids and storage differ from
 * a parsed one. Comparisons are mostly made in both directions to show that equality is symmetric.
 */
#include <jsoncore/JSONTree.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::parseOK;
using test::printable;

TEST(TreeEqualityTest, ParsedDocuments)
{
    struct Row
    {
        std::string_view left;
        std::string_view right;
        bool equal;
        const char *reason;
    };
    const Row rows[] = {
        {R"({"a":1,"b":2})", R"({"a":1,"b":2})", true, "same text"},
        {R"({"a":1,"b":2})", R"({ "a" : 1 ,
 "b":2 })",
            true, "whitespace is not part of the tree"},
        {R"({"a":1,"b":2})", R"({"b":2,"a":1})", false, "member order matters"},
        {"[1,2]", "[2,1]", false, "element order matters"},
        {"[1]", "[1.0]", false, "numbers compare as text"},
        {"[1e5]", "[1E5]", false, "exponent letter is part of the text"},
        {"[-0]", "[0]", false, "negative zero is its own text"},
        {"[1]", "[1,1]", false, "child count"},
        {"[]", "{}", false, "kind of an empty container"},
        {R"(["1"])", "[1]", false, "string versus number"},
        {"[true]", "[false]", false, "bool text"},
        {"[null]", "[false]", false, "null versus bool"},
        {R"({"a":1})", R"({"b":1})", false, "key"},
        {R"({"a":1})", R"({"A":1})", false, "no case folding"},
        {"[[[[1]]]]", "[[[[2]]]]", false, "difference deep down"},
        {R"([{"a":[1]},{"b":2}])", R"([{"a":[1]},{"b":3}])", false, "difference in a later branch"},
        {R"({"a":1,"a":2})", R"({"a":2,"a":1})", false, "duplicate keys keep their order"},
        // Canonical equivalence, in keys and in scalars.
        {"{\"\u00e9\":\"caf\u00e9\"}", "{\"e\u0301\":\"cafe\u0301\"}", true,
            "precomposed é equals e + combining acute"},
        {R"({"\u00e9":"caf\u00e9"})", R"({"e\u0301":"cafe\u0301"})", true,
            "the same, written as escapes"},
        {"[\"\u00c5\"]", "[\"\u212b\"]", true, "Å equals the Angstrom sign"},
        {"[\"\u00c5\"]", "[\"A\u030a\"]", true, "Å equals A + combining ring"},
        {"[\"q\u0307\u0323\"]", "[\"q\u0323\u0307\"]", true,
            "combining marks are put in canonical order"},
        {"[\"\ufb01\"]", "[\"fi\"]", false, "compatibility is not canonical equivalence"},
        {"[\"e\u0301\"]", "[\"e\"]", false, "a combining mark is not ignorable"},
        {R"(["a\u0000b"])", R"(["a\u0000c"])", false, "bytes after an embedded NUL count"},
        {R"(["a\u0000"])", R"(["a"])", false, "an embedded NUL counts"},
        {R"([{"k":"v"}])", R"([{"k":"v "}])", false, "a trailing space counts"},
    };
    for (const Row &row : rows) {
        // The texts are escaped because the two spellings of é look the same in a log; as bytes
        // they read \xC3\xA9 and e\xCC\x81.
        SCOPED_TRACE(
            std::string(row.reason) + ": " + printable(row.left) + " vs " + printable(row.right));
        JSONTree left = parseOK(row.left);
        JSONTree right = parseOK(row.right);
        EXPECT_EQ(left == right, row.equal);
        EXPECT_EQ(right == left, row.equal) << "symmetric";
        // Checked on its own so that != can't drift from ==.
        EXPECT_EQ(left != right, !row.equal);
    }
}

// Ids, unlinked slots and the order of the table take no part.
TEST(TreeEqualityTest, EditedBackEqualsFreshlyParsed)
{
    const JSONTree fresh = parseOK(R"({"a":[1,2],"b":true})");
    // The copy is edited while the original stays as it was parsed, ready for comparison.
    JSONTree edited = fresh;
    NodeID a = edited.children(edited.root())[0];
    NodeID two = edited.children(a)[1];
    // The result holds the former parent and position. They are used below to put the replacement
    // in exactly the same place.
    auto where = edited.detach(two);
    ASSERT_TRUE(where);
    // With the 2 detached, the array has one element fewer than in the original.
    EXPECT_FALSE(edited == fresh);
    // Same kind and text as the detached node but newly appended, so the match has to come from
    // content and not from ids.
    NodeID replacement = edited.append(NodeKind::number, "", "2");
    // This node is left unlinked on purpose: it takes up a slot but can't be reached from the
    // root.
    edited.append(NodeKind::string, "never", "linked");
    edited.attach(replacement, where->first, where->second);
    // Confirms that the storage really differs, since otherwise the equality below would prove
    // little.
    EXPECT_GT(edited.slotCount(), fresh.slotCount());
    EXPECT_TRUE(edited == fresh);
    EXPECT_TRUE(fresh == edited);
}

TEST(TreeEqualityTest, BuiltInAnotherOrderEqualsParsed)
{
    // Nodes appended back to front, so every id differs from the parser's.
    JSONTree built(NodeKind::object, "");
    NodeID b = built.append(NodeKind::bool_, "b", "true");
    NodeID two = built.append(NodeKind::number, "", "2");
    NodeID one = built.append(NodeKind::number, "", "1");
    NodeID a = built.append(NodeKind::array, "a", "");
    // The array is linked to the root while it is still empty and gets its elements afterwards, so
    // parents and children can be joined in either order.
    built.attach(a, built.root(), 0);
    built.attach(b, built.root(), 1);
    built.attach(one, a, 0);
    built.attach(two, a, 1);
    EXPECT_TRUE(built == parseOK(R"({"a":[1,2],"b":true})"));
}

TEST(TreeEqualityTest, KeysOfArrayElementsAreIgnored)
{
    JSONTree built(NodeKind::array, "");
    // The element is given a key although its parent is an array, where a key has no place in the
    // JSON text.
    built.attach(built.append(NodeKind::number, "stray key", "1"), built.root(), 0);
    EXPECT_TRUE(built == parseOK("[1]"));

    JSONTree keyed(NodeKind::object, "");
    keyed.attach(keyed.append(NodeKind::number, "stray key", "1"), keyed.root(), 0);
    // Both objects hold the number 1, so the key is the only difference.
    EXPECT_FALSE(keyed == parseOK(R"({"other":1})")) << "in an object the key counts";
}

TEST(TreeEqualityTest, ConstructedRootsEqualParsedOnes)
{
    // A tree built from a kind and a text alone has just a root. It has to equal the parsed form,
    // including the case where the parser skips spaces around {}.
    EXPECT_TRUE(JSONTree(NodeKind::null, "") == parseOK("null"));
    EXPECT_TRUE(JSONTree(NodeKind::number, "12") == parseOK("12"));
    EXPECT_TRUE(JSONTree(NodeKind::object, "") == parseOK(" {} "));
    // Both texts are 12, so only the kind, string against number, keeps them apart.
    EXPECT_FALSE(JSONTree(NodeKind::string, "12") == parseOK("12"));
}

} // namespace
} // namespace jsoncore

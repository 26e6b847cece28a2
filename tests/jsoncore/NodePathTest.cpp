/*
 * Checks the text a tree gives for the position of a node, in two notations. path() joins simple
 * ASCII keys with dots and puts other keys in double-quoted brackets, while normalizedPath() puts
 * every key in single-quoted brackets. The table tests parse a document, walk down to a node by
 * child positions and compare the two texts. The other tests take node ids first, then detach,
 * rename or append nodes and ask the same ids for their paths, so they rely on ids staying usable
 * across edits.
 */
#include <jsoncore/JSONTree.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::nodeAt;
using test::parseOK;
using test::printable;

// The node at these child positions in the parsed document has this path.
struct Row
{
    // The views point into string literals, which outlive the table, so a row needs no storage of
    // its own.
    std::string_view document;
    // One child position per level, counted from 0 and starting at the root; an empty list means
    // the root itself. In {"a":{"b":[10,{"c d":1}]}} the list {0, 0, 1, 0} goes through a, b and
    // the second element to "c d". The numbers are not owned by the row: they live as long as the
    // table they are written in, so a Row must not be copied out to a longer-lived place.
    std::initializer_list<std::size_t> positions;
    std::string_view path;
    // Only used to label a failure; it has no effect on the comparison.
    const char *reason;
};

// A key goes after a dot when it is made of ASCII letters, digits, _ and $ and does not start with
// a digit. One other character is enough to put the whole key in brackets.
TEST(NodePathTest, PathsInParsedDocuments)
{
    const Row rows[] = {
        {R"({"a":{"b":[10,{"c d":1}]}})", {0, 0, 1, 0}, R"($.a.b[1]["c d"])",
            "dots, an index and a bracketed key"},
        {R"({"a":{"b":[10,{"c d":1}]}})", {0, 0, 0}, "$.a.b[0]", "first element"},
        {R"({"a":{"b":[10,{"c d":1}]}})", {}, "$", "the root"},
        {"[[1,2],[3]]", {1, 0}, "$[1][0]", "nested arrays"},
        {"[0,1,2,3,4,5,6,7,8,9,10,11]", {11}, "$[11]", "two-digit index"},
        {"5", {}, "$", "a scalar root"},
        // Keys that stay simple identifiers.
        {R"({"_x$1":0})", {0}, "$._x$1", "underscore, dollar and a digit"},
        {R"({"$ref":0})", {0}, "$.$ref", "leading dollar"},
        {R"({"$":0})", {0}, "$.$", "a dollar alone"},
        {R"({"_":0})", {0}, "$._", "an underscore alone"},
        {R"({"Zz9":0})", {0}, "$.Zz9", "upper and lower case"},
        // Keys that need brackets, written without escapes except \ and ".
        {R"({"1abc":0})", {0}, R"($["1abc"])", "leading digit"},
        {R"({"a-b":0})", {0}, R"($["a-b"])", "hyphen"},
        {R"({"":0})", {0}, R"($[""])", "empty key"},
        {R"({"a b":0})", {0}, R"($["a b"])", "space"},
        {R"({"a.b":0})", {0}, R"($["a.b"])", "a dot inside"},
        {R"({"a[0]":0})", {0}, R"($["a[0]"])", "brackets inside"},
        {"{\"a\\\"b\":0}", {0}, "$[\"a\\\"b\"]", "a quotation mark is escaped"},
        {"{\"\\\\\":0}", {0}, "$[\"\\\\\"]", "a backslash is doubled"},
        {"{\"\\\\\\\"\":0}", {0}, "$[\"\\\\\\\"\"]",
            "backslash then quotation mark: three backslashes and the mark"},
        {"{\"\\\"\\\\\":0}", {0}, "$[\"\\\"\\\\\"]", "quotation mark then backslash"},
        {R"({"a\nb":0})", {0}, "$[\"a\nb\"]", "a line break appears as it is"},
        {R"({"a\tb\u0001":0})", {0}, "$[\"a\tb\x01\"]", "control characters as they are"},
        {R"({"a/b":0})", {0}, R"($["a/b"])", "a solidus is not escaped"},
        // Judged one code point at a time: anything above 0x7F takes brackets.
        {"{\"a\u00f1o\":0}", {0}, "$[\"a\u00f1o\"]", "ñ in the middle"},
        {"{\"\u00e9\":0}", {0}, "$[\"\u00e9\"]", "precomposed é"},
        {"{\"e\u0301\":0}", {0}, "$[\"e\u0301\"]", "e and a combining mark, kept decomposed"},
        {"{\"\u03b1\u03b2\":0}", {0}, "$[\"\u03b1\u03b2\"]", "Greek letters"},
        {"{\"\uff41\":0}", {0}, "$[\"\uff41\"]", "full-width letter"},
        {"{\"x\U0001F600\":0}", {0}, "$[\"x\U0001F600\"]", "an emoji after a letter"},
        {"{\"\u0661\":0}", {0}, "$[\"\u0661\"]", "a non-ASCII digit"},
        // Mixed.
        {R"({"a":[{"b c":{"$d":[null,{"":true}]}}]})", {0, 0, 0, 0, 1, 0},
            R"($.a[0]["b c"].$d[1][""])", "every segment form"},
        {R"([{"x":1},{"x":2}])", {1, 0}, "$[1].x", "member of the second element"},
    };
    for (const Row &row : rows) {
        // The rows share the same assertion, so the trace is what tells which one failed.
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.document));
        JSONTree tree = parseOK(row.document);
        // Both sides go through printable(), so the converted texts are what is compared.
        EXPECT_EQ(printable(tree.path(nodeAt(tree, row.positions))), printable(row.path));
    }
}

// Normalized paths: single quotes, [n] for elements, and one spelling per name: only the
// quote, the backslash and the controls are escaped, the five short escapes where they exist.
TEST(NodePathTest, NormalizedPaths)
{
    const Row rows[] = {
        {R"({"a":{"b":[10,{"c d":1}]}})", {0, 0, 1, 0}, "$['a']['b'][1]['c d']",
            "names always bracketed"},
        {"[[1,2],[3]]", {1, 0}, "$[1][0]", "indexes"},
        {"[0,1,2,3,4,5,6,7,8,9,10,11]", {11}, "$[11]", "no leading zero"},
        {"5", {}, "$", "the root"},
        {R"({"":0})", {0}, "$['']", "empty name"},
        {R"({"'":0})", {0}, R"($['\''])", "a single quote is escaped"},
        {R"({"\"":0})", {0}, R"($['"'])", "a double quote is not"},
        {R"({"\\":0})", {0}, R"($['\\'])", "a backslash is doubled"},
        {R"({"\b\f\n\r\t":0})", {0}, R"($['\b\f\n\r\t'])", "the short escapes"},
        {R"({"\u0000\u0007\u000b\u000e\u001f":0})", {0}, R"($['\u0000\u0007\u000b\u000e\u001f'])",
            "other controls as \\u00xx in lower case"},
        {R"({"\u007f/$.[]*":0})", {0}, "$['\x7f/$.[]*']", "DEL and punctuation as they are"},
        {"{\"a\u00f1o\":0}", {0}, "$['a\u00f1o']", "non-ASCII as it is"},
        {R"({"\u2028":0})", {0}, "$['\u2028']", "the line separator as it is"},
        {"{\"x\U0001F600\":0}", {0}, "$['x\U0001F600']", "an emoji as it is"},
        {R"({"a":[{"b c":{"$d":[null,{"":true}]}}]})", {0, 0, 0, 0, 1, 0},
            "$['a'][0]['b c']['$d'][1]['']", "mixed"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.document));
        JSONTree tree = parseOK(row.document);
        EXPECT_EQ(printable(tree.normalizedPath(nodeAt(tree, row.positions))), printable(row.path));
    }

    // Unlinked nodes stop where path() stops.
    JSONTree tree = parseOK(R"({"x":{"y":2}})");
    // Both ids are taken while x is still linked, because a walk from the root cannot reach them
    // after the detach.
    const NodeID x = nodeAt(tree, {0});
    const NodeID y = nodeAt(tree, {0, 0});
    ASSERT_TRUE(tree.detach(x));
    EXPECT_EQ(tree.normalizedPath(x), "$");
    // The walk goes up from y and stops at x, which has no parent now, so the key x is left out.
    EXPECT_EQ(tree.normalizedPath(y), "$['y']");
}

// A path of member names does not identify a node when keys repeat, so it cannot stand in for a
// node id. Array indexes do tell equal elements apart.
TEST(NodePathTest, DuplicateKeysShareAPathElementsNever)
{
    JSONTree tree = parseOK(R"({"k":1,"k":{"k":[7,7]},"e\u0301":2})");
    EXPECT_EQ(tree.path(nodeAt(tree, {0})), "$.k");
    EXPECT_EQ(tree.path(nodeAt(tree, {1})), "$.k");
    EXPECT_EQ(tree.path(nodeAt(tree, {1, 0})), "$.k.k");
    EXPECT_EQ(tree.path(nodeAt(tree, {1, 0, 0})), "$.k.k[0]");
    EXPECT_EQ(tree.path(nodeAt(tree, {1, 0, 1})), "$.k.k[1]") << "equal elements differ";
    EXPECT_EQ(tree.path(nodeAt(tree, {2})), "$[\"e\u0301\"]");
}

// The path follows the node's position after edits, found by id and not by key or value.
TEST(NodePathTest, PathsFollowEdits)
{
    JSONTree tree = parseOK(R"({"list":[1,1,1],"x":{"y":2}})");
    const NodeID list = nodeAt(tree, {0});
    // The id is kept through the edits below, while the index in its path changes from 2 to 1.
    const NodeID third = nodeAt(tree, {0, 2});
    const NodeID y = nodeAt(tree, {1, 0});
    EXPECT_EQ(tree.path(third), "$.list[2]");

    auto first = tree.detach(nodeAt(tree, {0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(tree.path(third), "$.list[1]") << "later elements move up";

    // Renaming a parent shows in the paths of its descendants, and the space in the new key moves
    // it from the dot form to brackets.
    tree.setKey(list, "the list");
    EXPECT_EQ(tree.path(third), R"($["the list"][1])");

    // An unlinked node, and a node below one, stop at the unlinked node.
    const NodeID x = nodeAt(tree, {1});
    // Detaching the array element left the members of the root alone, so x was still found at
    // position 1.
    ASSERT_TRUE(tree.detach(x));
    EXPECT_EQ(tree.path(x), "$");
    EXPECT_EQ(tree.path(y), "$.y");
    // The first half of the detach result is the former parent, here the renamed list, which is
    // still linked to the root.
    EXPECT_EQ(tree.path(first->first), R"($["the list"])");
    // The text given to append() does not show up, since a node without a parent contributes no
    // segment.
    EXPECT_EQ(tree.path(tree.append(NodeKind::null, "never linked", "")), "$");
}

} // namespace
} // namespace jsoncore

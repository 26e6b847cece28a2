/*
 * Checks that formatPath() writes a node's place in the form each syntax asks for, and that
 * findPath() leads such a text back to the node or gives std::nullopt. Tables fix the exact texts
 * written, the wider forms accepted and the texts refused. A tree full of awkward keys and a very
 * deep document then send paths through writer and reader in turn. findPath() is used both with a
 * named syntax and without one, where the text itself has to show which it is. With equal keys in
 * one object, a path leads to the first.
 */
#include <jsoncore/PathSyntax.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::liveNodes;
using test::nodeAt;
using test::parseOK;
using test::printable;
using test::repeat;
using test::runWithSmallStack;

const char *nameOf(PathSyntax syntax)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a syntax is added. Until it has a case, its name comes out as "?".
    switch (syntax) {
    case PathSyntax::current:
        return "current";
    case PathSyntax::jsonPath:
        return "JSONPath";
    case PathSyntax::jsonPointer:
        return "JSON Pointer";
    case PathSyntax::jq:
        return "jq";
    case PathSyntax::javaScript:
        return "JavaScript";
    }
    return "?";
}

// Keys that break a careless writer or reader in one syntax or another.
const std::string_view hardKeys[] = {
    "",
    " ",
    "a b",
    "\"",
    "\\",
    "\\\"",
    "'",
    "\\'",
    "~",
    "/",
    "~0",
    "~1",
    "a/b~c",
    "$",
    "$ref",
    "_x$1",
    ".",
    "..",
    "[",
    "]",
    "[0]",
    "0",
    "-1",
    "01",
    "*",
    "@",
    "#",
    "#/x",
    "%20",
    "a\nb",
    "\r\n",
    "\t",
    "\x01\x1f",
    "\x0b\x0e",
    "\x7f",
    std::string_view("\0", 1),
    std::string_view("a\0b", 3),
    "\b\f",
    "\\u0041",
    "\\(x)",
    "\\x41",
    "a\xc3\xb1o", // año
    "e\xcc\x81", // e and a combining acute
    "\xf0\x9f\x98\x80", // an emoji
    "\xe2\x80\xa8\xe2\x80\xa9", // the line and paragraph separators
    "\xef\xbb\xbf", // a byte order mark
    "if",
    "end",
    "__loc__",
    "data",
    "constructor",
    "__proto__",
    "Zz9",
};

// {key: [0, {key: true}]} for every hard key, so each key appears at two depths, in objects
// and after an index.
JSONTree hardKeyDocument()
{
    // Built node by node instead of parsed, so the keys are used as raw bytes and need no JSON
    // escapes. append() makes a node with its kind, key and value, and attach() gives it a parent
    // and a position. The hard keys must differ from each other: a path finds the first of two
    // equal keys, so a repeated one would break the round trip.
    JSONTree tree(NodeKind::object, "");
    std::int64_t position = 0;
    for (std::string_view key : hardKeys) {
        // The array and the leaf carry the hard key, while the array's two elements have an empty
        // one. For the key "a b" the leaf's path in the current form is $["a b"][1]["a b"].
        const NodeID list = tree.append(NodeKind::array, key, "");
        const NodeID zero = tree.append(NodeKind::number, "", "0");
        const NodeID inner = tree.append(NodeKind::object, "", "");
        const NodeID leaf = tree.append(NodeKind::bool_, key, "true");
        tree.attach(leaf, inner, 0);
        tree.attach(zero, list, 0);
        tree.attach(inner, list, 1);
        // The running position keeps the members in the order of hardKeys.
        tree.attach(list, tree.root(), position++);
    }
    return tree;
}

TEST(PathSyntaxTest, EachSyntaxWritesItsForm)
{
    struct Row
    {
        std::string_view document;
        // Child positions from the root down: {0, 0} in {"a b":[0]} is the first member, then its
        // first element, and {} is the root. The numbers live as long as the rows array they are
        // written in, so a Row copied out of it must not outlive it.
        std::initializer_list<std::size_t> positions;
        std::string_view current, jsonPath, pointer, jq, javaScript;
        const char *reason;
    };
    // The root is "" as a pointer, while the empty key is "/", a slash followed by nothing. In the
    // key a/b~c the pointer writes ~ as ~0 and / as ~1, which gives /a~1b~0c. Where an expected
    // text needs both backslashes and a DEL byte, a raw literal is joined to an ordinary one,
    // since a raw literal would keep \x7f as four characters.
    const Row rows[] = {
        {"{}", {}, "$", "$", "", ".", "data", "the root"},
        {R"({"a b":[0]})", {0, 0}, R"($["a b"][0])", "$['a b'][0]", "/a b/0", R"(.["a b"][0])",
            R"(data["a b"][0])", "a key that is no identifier, then an index"},
        {R"({"a":[0]})", {0, 0}, "$.a[0]", "$['a'][0]", "/a/0", ".a[0]", "data.a[0]",
            "an identifier key"},
        {"[[1]]", {0, 0}, "$[0][0]", "$[0][0]", "/0/0", ".[0][0]", "data[0][0]", "indexes only"},
        {R"({"a":{"b":1}})", {0, 0}, "$.a.b", "$['a']['b']", "/a/b", ".a.b", "data.a.b",
            "two identifiers"},
        {R"({"$ref":1})", {0}, "$.$ref", "$['$ref']", "/$ref", R"(.["$ref"])", "data.$ref",
            "jq has no $ in a name"},
        {R"({"if":1})", {0}, "$.if", "$['if']", "/if", R"(.["if"])", "data.if",
            "a jq keyword takes brackets, a JavaScript reserved word needs none"},
        {R"({"":1})", {0}, R"($[""])", "$['']", "/", R"(.[""])", R"(data[""])", "the empty key"},
        {R"({"'":1})", {0}, R"($["'"])", R"($['\''])", "/'", R"(.["'"])", R"(data["'"])",
            "a single quote"},
        {R"({"a\"b\\c":1})", {0}, R"($["a\"b\\c"])", R"($['a"b\\c'])", R"(/a"b\c)",
            R"(.["a\"b\\c"])", R"(data["a\"b\\c"])", "quote and backslash"},
        {R"({"a/b~c":1})", {0}, R"($["a/b~c"])", "$['a/b~c']", "/a~1b~0c", R"(.["a/b~c"])",
            R"(data["a/b~c"])", "~ and / in a pointer"},
        {R"({"\n\u0001\u007f":1})", {0}, "$[\"\n\x01\x7f\"]", "$['\\n\\u0001\x7f']", "/\n\x01\x7f",
            R"(.["\n\u0001)"
            "\x7f\"]",
            R"(data["\n\u0001)"
            "\x7f\"]",
            "controls escaped except in the current form and a pointer; DEL as it is"},
        {"{\"\xc3\xb1\":1}", {0}, "$[\"\xc3\xb1\"]", "$['\xc3\xb1']", "/\xc3\xb1",
            ".[\"\xc3\xb1\"]", "data[\"\xc3\xb1\"]", "non-ASCII as it is"},
        {"{\"\xe2\x80\xa8\":1}", {0}, "$[\"\xe2\x80\xa8\"]", "$['\xe2\x80\xa8']", "/\xe2\x80\xa8",
            ".[\"\xe2\x80\xa8\"]", R"(data["\u2028"])",
            "old JavaScript ends a line at U+2028, so only JavaScript escapes it"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.document));
        JSONTree tree = parseOK(row.document);
        const NodeID node = nodeAt(tree, row.positions);
        // Both sides go through printable(), so a mismatch in control or non-ASCII bytes can be
        // read in the failure message.
        EXPECT_EQ(printable(formatPath(tree, node, PathSyntax::current)), printable(row.current));
        EXPECT_EQ(printable(formatPath(tree, node, PathSyntax::jsonPath)), printable(row.jsonPath));
        EXPECT_EQ(
            printable(formatPath(tree, node, PathSyntax::jsonPointer)), printable(row.pointer));
        EXPECT_EQ(printable(formatPath(tree, node, PathSyntax::jq)), printable(row.jq));
        EXPECT_EQ(
            printable(formatPath(tree, node, PathSyntax::javaScript)), printable(row.javaScript));
    }
}

// The examples of RFC 6901, sections 5 and 6.
TEST(PathSyntaxTest, JSONPointerExamples)
{
    // This is a raw literal, so its backslashes are JSON's: "i\\j" is the key i\j and "k\"l" is
    // k"l.
    JSONTree tree = parseOK(R"({
        "foo": ["bar", "baz"],
        "": 0,
        "a/b": 1,
        "c%d": 2,
        "e^f": 3,
        "g|h": 4,
        "i\\j": 5,
        "k\"l": 6,
        " ": 7,
        "m~n": 8
    })");
    struct Row
    {
        std::string_view pointer;
        // The same pointer as a URI fragment, with a # in front and some characters
        // percent-encoded: the % of c%d becomes %25, and the ^ of e^f becomes %5E. The ~0 and ~1
        // escapes stay as they are.
        std::string_view fragment;
        // Positions follow the document's order, so the empty key is {1} and m~n, the tenth
        // member, is {9}.
        std::initializer_list<std::size_t> positions;
    };
    const Row rows[] = {
        {"", "#", {}},
        {"/foo", "#/foo", {0}},
        {"/foo/0", "#/foo/0", {0, 0}},
        {"/", "#/", {1}},
        {"/a~1b", "#/a~1b", {2}},
        {"/c%d", "#/c%25d", {3}},
        {"/e^f", "#/e%5Ef", {4}},
        {"/g|h", "#/g%7Ch", {5}},
        {"/i\\j", "#/i%5Cj", {6}},
        {"/k\"l", "#/k%22l", {7}},
        {"/ ", "#/%20", {8}},
        {"/m~0n", "#/m~0n", {9}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.pointer));
        const NodeID node = nodeAt(tree, row.positions);
        EXPECT_EQ(findPath(tree, row.pointer, PathSyntax::jsonPointer), node);
        EXPECT_EQ(findPath(tree, row.fragment, PathSyntax::jsonPointer), node);
        // Both forms are read, but only the plain pointer is written.
        EXPECT_EQ(formatPath(tree, node, PathSyntax::jsonPointer), row.pointer);
    }
}

// The singular examples of RFC 9535, section 2.7 (the slice $.a.b[1:2] is a query's).
TEST(PathSyntaxTest, NormalizedPathExamples)
{
    struct Row
    {
        std::string_view document;
        std::string_view path;
        std::string_view normalized;
    };
    const Row rows[] = {
        {R"({"a":1})", "$.a", "$['a']"},
        {"[0,1]", "$[1]", "$[1]"},
        {"[0,1,2,3,4]", "$[-3]", "$[2]"},
        {R"({"a":{"b":[0,1]}})", "$.a.b[1]", "$['a']['b'][1]"},
        {R"({"\u000b":1})", R"($["\u000B"])", R"($['\u000b'])"},
        {R"({"a":1})", R"($["\u0061"])", "$['a']"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.path));
        JSONTree tree = parseOK(row.document);
        const auto node = findPath(tree, row.path, PathSyntax::jsonPath);
        // Ends the test when nothing was found, because the next line dereferences the result.
        ASSERT_TRUE(node);
        EXPECT_EQ(tree.normalizedPath(*node), row.normalized);
        // The normalized text must itself be readable and lead to the same node.
        EXPECT_EQ(findPath(tree, row.normalized, PathSyntax::jsonPath), node);
    }
}

TEST(PathSyntaxTest, EverySyntaxReadsBackWhatItWrote)
{
    const JSONTree tree = hardKeyDocument();
    const std::vector<NodeID> nodes = liveNodes(tree);
    // One root, and for each key an array, its two elements and a leaf. A tree that came out
    // smaller would let the loops below pass while covering less.
    ASSERT_EQ(nodes.size(), 1 + 4 * std::size(hardKeys));
    for (NodeID node : nodes) {
        for (PathSyntax syntax : allPathSyntaxes) {
            const std::string path = formatPath(tree, node, syntax);
            SCOPED_TRACE(std::string(nameOf(syntax)) + " " + printable(path));
            EXPECT_EQ(findPath(tree, path, syntax), node);
            // Without a named syntax the reader has only the text to go by. This includes the
            // root's pointer, which is the empty string and must still give the root.
            EXPECT_EQ(findPath(tree, path), node) << "announced by its first character";
        }
    }
}

// Readers take the forms people type, not only what the writers produce.
TEST(PathSyntaxTest, ReadersTakeWiderForms)
{
    // The array has three elements, so that indexes from either end can be told apart, and the
    // member "/" can be named only through an escape or quotes.
    const JSONTree tree = parseOK(
        R"({"a":{"b c":[10,20,30]},"ñ":1,"x":{"$y":2},"\ud83d\ude00":3,"e":{"":4},"/":5})");
    struct Row
    {
        std::string_view text;
        // The expected node is given by its path and not by positions, so the rows also show which
        // spelling each wider form comes down to.
        std::string_view at; // the node's current form
        const char *reason;
    };
    const Row rows[] = {
        {"$['a']['b c'][2]", R"($.a["b c"][2])", "single quotes"},
        {R"($.a["b c"][-1])", R"($.a["b c"][2])", "a negative index counts from the end"},
        {"$[ 'a' ][ \"b c\" ][ 0 ]", R"($.a["b c"][0])", "blanks inside brackets"},
        {"$.\xc3\xb1", "$[\"\xc3\xb1\"]", "a non-ASCII dot name"},
        {R"($["\u00f1"])", "$[\"\xc3\xb1\"]", "a \\u escape"},
        {R"($['\ud83d\ude00'])", "$[\"\xf0\x9f\x98\x80\"]", "a surrogate pair"},
        {R"($["\/"])", R"($["/"])", "\\/ is a slash"},
        {"$.x.$y", "$.x.$y", "a dollar inside a dot name"},
        {R"(.a."b c"[1])", R"($.a["b c"][1])", "jq's quoted dot name"},
        {R"(.a.["b c"].[1])", R"($.a["b c"][1])", "jq 1.7's dot before brackets"},
        {R"(.a["b c"][-3])", R"($.a["b c"][0])", "jq's negative index"},
        {R"(.e."")", R"($.e[""])", "jq's empty quoted name"},
        {"data['a']['b c'][1]", R"($.a["b c"][1])", "JavaScript's single quotes"},
        {R"(data["\x61"]["b\u{20}c"][0])", R"($.a["b c"][0])", "\\x and \\u{} escapes"},
        {"data[\"\\a\"][\"b \\\nc\"][0]", R"($.a["b c"][0])",
            "any other escaped letter stands for itself; a line continuation is nothing"},
        {"data.\xc3\xb1", "$[\"\xc3\xb1\"]", "a non-ASCII JavaScript identifier"},
        {"#/a/b%20c/1", R"($.a["b c"][1])", "a pointer as a URI fragment"},
        {"  $.a  \n", "$.a", "surrounding blanks are dropped when the text names nothing"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.text));
        const auto node = findPath(tree, row.text);
        ASSERT_TRUE(node);
        EXPECT_EQ(printable(tree.path(*node)), printable(row.at));
    }
}

TEST(PathSyntaxTest, TextsThatNameNoNode)
{
    // The member "0" of o and the array a keep names and indexes apart: $.o[0] must not find the
    // member, nor $.a['0'] the element. k is a number, so no step can go below it.
    const JSONTree tree = parseOK(R"({"a":[1,2],"o":{"0":1},"k":1})");
    struct Row
    {
        std::string_view text;
        const char *reason;
    };
    // Index 2 is one past the end of a, and -3 comes to 2 - 3 = -1, before its start. The
    // interpolation row uses the delimiter R"x(...)x" because its text contains )" and would end a
    // plain raw literal too early.
    const Row rows[] = {
        {"$..a", "a descendant segment is a query's"},
        {"$[*]", "a wildcard"},
        {"$.a[0:1]", "a slice"},
        {"$[?@.k]", "a filter"},
        {"$['a','k']", "two selectors"},
        {"$.a[2]", "past the end"},
        {"$.a[-3]", "before the start"},
        {"$.a[01]", "a leading zero"},
        {"$.a[99999999999999999999]", "beyond 64 bits"},
        {"$.a[-0]", "minus zero"},
        {"$.1a", "a dot name cannot start with a digit"},
        {"$.o[0]", "an index does not select a member"},
        {"$.a['0']", "a name does not select an element"},
        {"$['a", "an unterminated string"},
        {R"($["\q"])", "an unknown escape"},
        {R"($["\ud800"])", "a lone surrogate"},
        {"$.", "a dot without a name"},
        {"$a", "no segment"},
        {"/a/-", "the pointer's element past the end"},
        {"/a/01", "a pointer index with a leading zero"},
        {"/a/2", "a pointer index past the end"},
        {"/k~2", "~ that is no escape"},
        {"/k/", "a step below a number"},
        {"#/k%2", "a cut percent escape"},
        {"a", "no leading slash"},
        {".a[1]x", "trailing text"},
        {"..a", "jq's recursion"},
        {R"x(.["\(1)"])x", "jq's interpolation"},
        {".['a']", "jq has no single quotes"},
        {".$k", "jq has no $ in a name"},
        {"data[-1]", "JavaScript has no negative index"},
        {"data.k.", "a dot without a name"},
        {"database", "a longer root name"},
        {"json.k", "another root name"},
        {"data[\"k\n\"]", "a raw line break ends a JavaScript string"},
        {R"(data.a\u0020b)", "no escapes outside strings"},
        {R"(data["\1"])", "a legacy octal escape"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.text));
        // No syntax is named, so a text must be refused whichever reader it is given to, and also
        // when it starts like none of them.
        EXPECT_EQ(findPath(tree, row.text), std::nullopt);
    }
}

TEST(PathSyntaxTest, EqualKeysShareAPathThatFindsTheFirst)
{
    // The second k is an object with its own k, so the document has a node that exists but that
    // its own path cannot reach.
    const JSONTree tree = parseOK(R"({"k":1,"k":{"k":2}})");
    const NodeID first = nodeAt(tree, {0});
    const NodeID second = nodeAt(tree, {1});
    for (PathSyntax syntax : allPathSyntaxes) {
        SCOPED_TRACE(nameOf(syntax));
        EXPECT_EQ(formatPath(tree, first, syntax), formatPath(tree, second, syntax));
        // Reading back does not return the node that was written here: the text is the same for
        // both members, and the first one wins.
        EXPECT_EQ(findPath(tree, formatPath(tree, second, syntax), syntax), first);
        // In the current form this path is $.k.k. Its first step finds the number 1, which has no
        // members, so the search fails and does not go back to try the second k.
        EXPECT_EQ(
            findPath(tree, formatPath(tree, nodeAt(tree, {1, 0}), syntax), syntax), std::nullopt)
            << "the path goes through the first k, a number";
    }
}

// A path as long as the nesting: writing and reading it are loops, on a small stack.
TEST(PathSyntaxTest, DeepPathsOnASmallStack)
{
    // Each level is an object and an array, so the nesting is 200,000 containers deep and the path
    // has as many steps.
    constexpr std::size_t levels = 100'000;
    // The tree is local to the lambda, so parsing, walking and destroying it happen on the small
    // stack as well.
    runWithSmallStack([&] {
        const JSONTree tree = parseOK(repeat(R"({"a b":[)", levels) + "0" + repeat("]}", levels));
        // Each container has exactly one child, so taking the first child until there is none ends
        // at the innermost 0.
        NodeID deepest = tree.root();
        while (!tree.children(deepest).empty())
            deepest = tree.children(deepest).front();
        for (PathSyntax syntax : allPathSyntaxes) {
            SCOPED_TRACE(nameOf(syntax));
            const std::string path = formatPath(tree, deepest, syntax);
            // A loose lower bound that catches a path cut short. As a pointer, each level adds /a
            // b/0, six characters, so the whole path is 600,000 long against a bound of 200,000.
            EXPECT_GT(path.size(), 2 * levels);
            EXPECT_EQ(findPath(tree, path, syntax), deepest);
        }
    });
}

} // namespace
} // namespace jsoncore

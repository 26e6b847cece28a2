/*
 * Checks the exact bytes written for a tree in compact and pretty styles, with and without sorted
 * keys. Most cases parse a short text, serialize it and compare the result with a literal; where a
 * decoded string or an odd scalar matters, the tree is built by append and then attach, which
 * bypasses the parser. The sorting cases give each member its document position as value, so the
 * output shows where a key came from. The last cases write subtrees and trees changed by detach
 * and attach. Tests share only the constant styles.
 */
#include <jsoncore/JSONSerializer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::compact;
using test::parseOK;
using test::pretty;
using test::printable;
using Indent = JSONStyle::Indent;
using namespace std::string_literals;
using namespace std::string_view_literals;

// The second argument of pretty turns key sorting on; these three keep document order.
const JSONStyle twoSpaces = JSONStyle::pretty(Indent::twoSpaces, false);
const JSONStyle fourSpaces = JSONStyle::pretty(Indent::fourSpaces, false);
const JSONStyle tabs = JSONStyle::pretty(Indent::tab, false);
const JSONStyle sorted = JSONStyle::pretty(Indent::twoSpaces, true);

// The text must be valid JSON, because it goes through parseOK before anything is written.
std::string write(std::string_view json, JSONStyle style)
{
    // With nullopt the whole tree is written; a node id in its place would select a subtree.
    return JSONSerializer::serialize(parseOK(json), std::nullopt, style);
}

TEST(SerializerTest, ByteExactForms)
{
    struct Row
    {
        // Views are enough because every row is made from literals, which outlive the table.
        std::string_view json;
        JSONStyle style;
        std::string_view expected;
        const char *reason;
    };
    // Pretty output ends in exactly one line feed and compact output in none, even for a lone
    // scalar. Indentation is the depth times the unit: in the tab row the 1 lies in an array
    // inside an object, depth 2, so it gets two tabs, and the closing bracket drops back to one.
    const Row rows[] = {
        {"5", JSONStyle::compact(), "5", "root scalar, compact: no line feed"},
        {"5", twoSpaces, "5\n", "root scalar, pretty: one final line feed"},
        {R"("s")", tabs, "\"s\"\n", "root string"},
        {"true", fourSpaces, "true\n", "root bool"},
        {"null", JSONStyle::compact(), "null", "root null"},
        {"-0.50E+3", JSONStyle::compact(), "-0.50E+3", "number text verbatim"},
        {"{}", JSONStyle::compact(), "{}", "empty object"},
        {"{}", twoSpaces, "{}\n", "empty object, pretty"},
        {"[]", tabs, "[]\n", "empty array, pretty"},
        {" [ [ ] , { } ] ", JSONStyle::compact(), "[[],{}]", "nested empties, compact"},
        {"[[],{}]", twoSpaces, "[\n  [],\n  {}\n]\n", "empty containers stay on one line"},
        {R"({"a":{}})", fourSpaces, "{\n    \"a\": {}\n}\n", "four spaces"},
        {R"({"a":[1]})", tabs, "{\n\t\"a\": [\n\t\t1\n\t]\n}\n", "two tabs at depth 2"},
        {R"({"b":[1,{}],"a":"x"})", JSONStyle::compact(), R"({"b":[1,{}],"a":"x"})",
            "compact keeps document order"},
        {R"({"b":[1,{}],"a":"x"})", sorted,
            "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    {}\n  ]\n}\n", "sorted, two spaces"},
        {R"({"b":[1,{}],"a":"x"})", twoSpaces,
            "{\n  \"b\": [\n    1,\n    {}\n  ],\n  \"a\": \"x\"\n}\n", "unsorted, two spaces"},
        {R"([1,[2,[3,[]]],{"k":{"l":null}}])", twoSpaces,
            "[\n  1,\n  [\n    2,\n    [\n      3,\n      []\n    ]\n  ],\n  {\n    \"k\": {\n     "
            " "
            "\"l\": null\n    }\n  }\n]\n",
            "depth 3, commas before the line feed"},
        {R"([true,false,null,"",0])", JSONStyle::compact(), R"([true,false,null,"",0])",
            "every scalar kind"},
        {R"({"":""})", twoSpaces, "{\n  \"\": \"\"\n}\n", "empty key and value"},
        {R"({"a":1,"a":2})", JSONStyle::compact(), R"({"a":1,"a":2})", "duplicate keys"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.json));
        EXPECT_EQ(write(row.json, row.style), row.expected);
    }
}

TEST(SerializerTest, StringAndSerializeAgree)
{
    // In the raw literal \n is a backslash and an n, so the tree holds a real line feed that both
    // functions have to escape again.
    JSONTree tree = parseOK(R"({"a":[1,"é\n"]})");
    for (JSONStyle style : {JSONStyle::compact(), twoSpaces, tabs, sorted})
        EXPECT_EQ(JSONSerializer::string(tree, std::nullopt, style),
            JSONSerializer::serialize(tree, std::nullopt, style));
}

// Every byte below 0x20, the quotation mark and the backslash are escaped; nothing else is.
TEST(SerializerTest, StringEscapes)
{
    struct Row
    {
        std::string_view text; // decoded
        std::string_view written; // between the quotes
        const char *reason;
    };
    // The NUL row needs the sv suffix: a view made from a plain literal stops at the first NUL and
    // would be empty.
    const Row rows[] = {
        {"\"", R"(\")", "quotation mark"},
        {"\\", R"(\\)", "backslash"},
        {"/", "/", "slash unchanged"},
        {"\b\t\n\f\r", R"(\b\t\n\f\r)", "short escapes"},
        {"\x01", R"(\u0001)", "0x01"},
        {"\0"sv, R"(\u0000)", "NUL"},
        {"\x0b", R"(\u000b)", "vertical tab has no short form"},
        {"\x1a\x1f", R"(\u001a\u001f)", "lower-case hexadecimal digits"},
        {"\x10", R"(\u0010)", "0x10"},
        {"\x7f", "\x7f", "DEL unchanged"},
        {"\u00e9", "\u00e9", "é unchanged"},
        {"\U0001F600", "\U0001F600", "emoji unchanged"},
        {"e\u0301", "e\u0301", "combining mark unchanged, not normalised"},
        {"\xFF", "\xFF", "any other byte unchanged"},
        {"a\"b\\c\nd", R"(a\"b\\c\nd)", "escapes between plain bytes"},
        {"0123456789abcdef\n0123456789abcdef", R"(0123456789abcdef\n0123456789abcdef)",
            "long runs around one escape"},
        {"\"\"\n\n", R"(\"\"\n\n)", "escapes back to back"},
        {"end\\", R"(end\\)", "escape as the last byte"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.text));
        const std::string quoted = "\"" + std::string(row.written) + "\"";

        // The row's text is already decoded, so it goes straight into a node and only the writer's
        // escaping is tested.
        JSONTree value(NodeKind::string, row.text);
        EXPECT_EQ(JSONSerializer::serialize(value, std::nullopt, JSONStyle::compact()), quoted);

        JSONTree keyed(NodeKind::object, "");
        // The new node gets its key and scalar from append but has no place in the object until
        // attach gives it a parent and an index.
        keyed.attach(keyed.append(NodeKind::number, row.text, "1"), keyed.root(), 0);
        EXPECT_EQ(compact(keyed), "{" + quoted + ":1}") << "keys are escaped alike";
        // Pretty style puts a space after the colon; the escaped key is the same as in compact
        // style.
        EXPECT_EQ(pretty(keyed), "{\n  " + quoted + ": 1\n}\n");
    }
}

TEST(SerializerTest, NullIgnoresItsScalar)
{
    // A null is written from its kind alone, so whatever scalar text the node carries must not
    // leak into the output.
    EXPECT_EQ(compact(JSONTree(NodeKind::null, "not null at all")), "null");
    JSONTree tree(NodeKind::array, "");
    tree.attach(tree.append(NodeKind::null, "", "junk"), tree.root(), 0);
    // Number text is copied, not reformatted: 12.50 keeps its trailing zero.
    tree.attach(tree.append(NodeKind::number, "", "12.50"), tree.root(), 1);
    tree.attach(tree.append(NodeKind::bool_, "", "false"), tree.root(), 2);
    EXPECT_EQ(compact(tree), "[null,12.50,false]");
}

// ---- Sorted keys ------------------------------------------------------------------------------

// Keys as they come out of the sorted pretty form of an object whose members are numbered in
// document order.
std::vector<std::pair<std::string, std::string>> sortedMembers(const std::vector<std::string> &keys)
{
    JSONTree tree(NodeKind::object, "");
    // Each value is the key's index in the input, which tells equal keys apart: b, a, B, a get 0,
    // 1, 2, 3.
    for (std::size_t i = 0; i < keys.size(); ++i)
        tree.attach(tree.append(NodeKind::number, keys[i], std::to_string(i)), tree.root(),
            static_cast<std::int64_t>(i));
    // Reading the output back relies on the parser keeping duplicate keys and their order;
    // otherwise ties could not be checked.
    JSONTree reread = parseOK(pretty(tree, Indent::twoSpaces, true));
    std::vector<std::pair<std::string, std::string>> out;
    // The pairs own copies of key and value, since the reread tree is destroyed on return.
    for (NodeID member : reread.children(reread.root()))
        out.emplace_back(reread.key(member), reread.scalar(member));
    return out;
}

TEST(SerializerSortTest, ByteExactSortedOutput)
{
    // B is 0x42 and a is 0x61, so the capital comes first; the two a members keep 2 before 4.
    EXPECT_EQ(write(R"({"b":1,"a":2,"B":3,"a":4})", sorted),
        "{\n  \"B\": 3,\n  \"a\": 2,\n  \"a\": 4,\n  \"b\": 1\n}\n");
    // The indent unit must not affect the order of the members.
    EXPECT_EQ(write(R"({"b":1,"a":2,"B":3,"a":4})", JSONStyle::pretty(Indent::tab, true)),
        "{\n\t\"B\": 3,\n\t\"a\": 2,\n\t\"a\": 4,\n\t\"b\": 1\n}\n");
}

TEST(SerializerSortTest, OrderOfKeys)
{
    using Members = std::vector<std::pair<std::string, std::string>>;
    struct Row
    {
        std::vector<std::string> keys; // in document order
        // Each expected pair is a key and its index in the input list, in the order written.
        Members expected;
        const char *reason;
    };
    // Normalisation is for comparing only, and keys are written with their original code points.
    // In the accent row, raw bytes would put e (0x65) before f (0x66), but the composed form
    // U+00E9 sorts after f. In the emoji row, UTF-16 units would put the emoji first, as its lead
    // surrogate 0xD83D is below 0xFF21.
    const Row rows[] = {
        {{"b", "a", "B", "a"}, {{"B", "2"}, {"a", "1"}, {"a", "3"}, {"b", "0"}},
            "code points, no case folding; equal keys in document order"},
        {{"\u00e4", "Z"}, {{"Z", "1"}, {"\u00e4", "0"}}, "no locale: Z before ä"},
        {{"ab", "b", "a", ""}, {{"", "3"}, {"a", "2"}, {"ab", "0"}, {"b", "1"}},
            "a prefix comes first"},
        {{"a\0"s, "a"}, {{"a", "1"}, {"a\0"s, "0"}}, "a key with an embedded NUL is longer"},
        {{"e\u0301", "f"}, {{"f", "1"}, {"e\u0301", "0"}},
            "compared in NFC: e + accent is é (U+00E9), after f"},
        {{"\u00e9", "e\u0301", "\u00e9"}, {{"\u00e9", "0"}, {"e\u0301", "1"}, {"\u00e9", "2"}},
            "canonically equal keys are equal: document order"},
        {{"\U0001F600", "\uff21"}, {{"\uff21", "1"}, {"\U0001F600", "0"}},
            "code points, not UTF-16 units: U+FF21 before U+1F600"},
        {{"\u212b", "\u00c5", "B"}, {{"B", "2"}, {"\u212b", "0"}, {"\u00c5", "1"}},
            "the Angstrom sign sorts as its NFC form Å"},
        {{"10", "9", "1"}, {{"1", "2"}, {"10", "0"}, {"9", "1"}}, "digits are text"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        EXPECT_EQ(sortedMembers(row.keys), row.expected);
    }
}

TEST(SerializerSortTest, NestedObjectsSortedArraysUntouched)
{
    // Objects inside arrays are sorted too, while the elements 3, 1 and the object stay in place.
    const std::string json = R"({"z":[3,1,{"d":0,"c":1}],"a":{"y":1,"x":[{"q":0,"p":1}]}})";
    EXPECT_EQ(write(json, JSONStyle::pretty(Indent::twoSpaces, true)),
        "{\n"
        "  \"a\": {\n"
        "    \"x\": [\n"
        "      {\n"
        "        \"p\": 1,\n"
        "        \"q\": 0\n"
        "      }\n"
        "    ],\n"
        "    \"y\": 1\n"
        "  },\n"
        "  \"z\": [\n"
        "    3,\n"
        "    1,\n"
        "    {\n"
        "      \"c\": 1,\n"
        "      \"d\": 0\n"
        "    }\n"
        "  ]\n"
        "}\n");
}

TEST(SerializerSortTest, TreeIsNotReordered)
{
    const std::string json = R"({"b":{"d":1,"c":2},"a":0})";
    JSONTree tree = parseOK(json);
    // A full copy taken before the sorted write serves as the reference for the comparison at the
    // end.
    const JSONTree before = tree;
    // The returned text is dropped; the call is made only to see whether sorting changes the tree.
    pretty(tree, Indent::fourSpaces, true);
    EXPECT_EQ(compact(tree), json);
    EXPECT_EQ(pretty(tree), "{\n  \"b\": {\n    \"d\": 1,\n    \"c\": 2\n  },\n  \"a\": 0\n}\n");
    EXPECT_TRUE(tree == before);
}

// Many members over a small alphabet, checked against a stable sort by bytes (ASCII keys, so
// byte order is code point order).
TEST(SerializerSortTest, LargeObjectIsAStableSort)
{
    // With 500 draws from nine strings, many keys must repeat, so the order of equal keys is
    // really tested.
    const std::string alphabet[] = {"", "a", "b", "B", "ab", "a b", "_", "~", "0"};
    // The seed is fixed and the standard defines this engine's output, so every run gets the same
    // keys.
    std::mt19937 random(20240607);
    std::vector<std::string> keys;
    for (int i = 0; i < 500; ++i)
        keys.push_back(alphabet[random() % std::size(alphabet)]);

    // Sorting (key, position) pairs is the stable sort by key.
    std::vector<std::pair<std::string, std::size_t>> order;
    // Positions stay numbers until after the sort; as text, "10" would come before "9".
    for (std::size_t i = 0; i < keys.size(); ++i)
        order.emplace_back(keys[i], i);
    // No two pairs are equal because positions differ, so the unstable std::sort has only one
    // possible result.
    std::sort(order.begin(), order.end());
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto &[key, position] : order)
        expected.emplace_back(key, std::to_string(position));
    EXPECT_EQ(sortedMembers(keys), expected);
}

// ---- Subtrees ---------------------------------------------------------------------------------

TEST(SerializerSubtreeTest, SubtreeStartsAtLevelZero)
{
    JSONTree tree = parseOK(R"({"a":{"b":{"c":{"e":2,"d":[1,2]}}},"z":7})");
    // Counting the root as 1, then a and b, makes c number 4. The assertion below stops the test
    // if the numbering differs.
    NodeID c = NodeID {4};
    ASSERT_EQ(tree.key(c), "c");
    // In the whole document the members of c would be indented by eight spaces; written as a
    // subtree they start at two.
    EXPECT_EQ(JSONSerializer::serialize(tree, c, twoSpaces),
        "{\n  \"e\": 2,\n  \"d\": [\n    1,\n    2\n  ]\n}\n");
    EXPECT_EQ(JSONSerializer::serialize(tree, c, sorted),
        "{\n  \"d\": [\n    1,\n    2\n  ],\n  \"e\": 2\n}\n");
    EXPECT_EQ(JSONSerializer::serialize(tree, c, tabs),
        "{\n\t\"e\": 2,\n\t\"d\": [\n\t\t1,\n\t\t2\n\t]\n}\n");
    EXPECT_EQ(JSONSerializer::serialize(tree, c, JSONStyle::compact()), R"({"e":2,"d":[1,2]})");

    // Index 1 is d because the sorted write above left the children in document order, e then d.
    NodeID d = tree.children(c)[1];
    EXPECT_EQ(JSONSerializer::serialize(tree, d, JSONStyle::compact()), "[1,2]")
        << "the member's key is not written";
    EXPECT_EQ(JSONSerializer::serialize(tree, tree.children(d)[0], twoSpaces), "1\n");
    EXPECT_EQ(
        JSONSerializer::serialize(tree, tree.children(tree.root())[1], JSONStyle::compact()), "7");
    // Naming the root explicitly gives the same bytes as writing the whole tree.
    EXPECT_EQ(JSONSerializer::serialize(tree, tree.root(), JSONStyle::compact()), compact(tree));
}

TEST(SerializerSubtreeTest, DetachedSubtreeCanStillBeWritten)
{
    JSONTree tree = parseOK(R"({"keep":1,"cut":{"x":[true]}})");
    // The id is fetched before the detach, since afterwards the node is no longer among the root's
    // children.
    NodeID cut = tree.children(tree.root())[1];
    tree.detach(cut);
    EXPECT_EQ(compact(tree), R"({"keep":1})");
    // Detaching only unlinks the node: its id still works and its own children stay below it.
    EXPECT_EQ(JSONSerializer::serialize(tree, cut, JSONStyle::compact()), R"({"x":[true]})");
}

TEST(SerializerTest, EditsShowInTheOutput)
{
    JSONTree tree = parseOK(R"([1,2,3])");
    NodeID two = tree.children(tree.root())[1];
    auto where = tree.detach(two);
    ASSERT_TRUE(where);
    EXPECT_EQ(compact(tree), "[1,3]");
    // The index counts in the shortened list: [1,3] has two elements, so 2 means the end.
    tree.attach(two, tree.root(), 2);
    EXPECT_EQ(compact(tree), "[1,3,2]");
    // Attaching at index 0 moves the existing elements back by one.
    tree.attach(tree.append(NodeKind::object, "", ""), tree.root(), 0);
    EXPECT_EQ(pretty(tree), "[\n  {},\n  1,\n  3,\n  2\n]\n");
}

} // namespace
} // namespace jsoncore

/*
 * Feeds literal JSON text to the parser and compares the resulting tree with values written out by
 * hand, either node by node or as compact text. Most tests go through parseOK, which hands back a
 * tree; the tests of cut views and shared text call JSONParser::parse directly because they need
 * the result object. Node ids are predictable, 1 for the root and then upwards in document order,
 * so the tests address nodes by number instead of searching for them. The tests share no state,
 * and each one builds its own trees.
 */
#include <jsoncore/JSONParser.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::compact;
using test::parseOK;
using test::printable;

// One expected node. The key is empty for the root and for array elements, and parent is a raw id
// in which 0 stands for "no parent".
struct Expected
{
    NodeKind kind;
    std::string_view key;
    std::string_view scalar;
    std::int32_t parent;
};

// Checks every slot of the tree in table order: the parser appends one node per value when its
// first byte is read, so ids follow document order.
void expectNodes(const JSONTree &tree, const std::vector<Expected> &nodes)
{
    // One slot more than there are nodes, because slot 0 holds no value: ten nodes need eleven
    // slots. The check is fatal since the loop below reads ids 1 to size. It leaves only this
    // helper, so the calling test still runs on.
    ASSERT_EQ(tree.slotCount(), static_cast<std::int64_t>(nodes.size()) + 1);
    EXPECT_EQ(tree.nodeCount(), static_cast<std::int64_t>(nodes.size()));
    EXPECT_EQ(tree.root(), NodeID {1});
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Row 0 describes id 1, hence the shift by one.
        NodeID id {static_cast<std::int32_t>(i + 1)};
        SCOPED_TRACE("node " + std::to_string(id.raw));
        EXPECT_EQ(tree.kind(id), nodes[i].kind);
        EXPECT_EQ(tree.key(id), nodes[i].key);
        EXPECT_EQ(tree.scalar(id), nodes[i].scalar);
        EXPECT_EQ(tree.parent(id), NodeID {nodes[i].parent});
    }
}

// The ids used below are: root 1, "a" 2 with elements 3 to 5, "b" 6 with "c" 7 and "d" 8, then "e"
// 9 and "f" 10.
TEST(ParserTest, TreeOfANestedDocument)
{
    JSONTree tree = parseOK(R"({"a":[1,"two",true],"b":{"c":null,"d":{}},"e":false,"f":[]})");
    expectNodes(tree,
        {
            {NodeKind::object, "", "", 0},
            {NodeKind::array, "a", "", 1},
            {NodeKind::number, "", "1", 2},
            {NodeKind::string, "", "two", 2},
            {NodeKind::bool_, "", "true", 2},
            {NodeKind::object, "b", "", 1},
            {NodeKind::null, "c", "", 6},
            {NodeKind::object, "d", "", 6},
            {NodeKind::bool_, "e", "false", 1},
            {NodeKind::array, "f", "", 1},
        });
    // The gaps between the root's child ids are the descendants: 3 to 5 lie inside "a", 7 and 8
    // inside "b".
    auto rootChildren = tree.children(tree.root());
    ASSERT_EQ(rootChildren.size(), 4u);
    EXPECT_EQ(rootChildren[0], NodeID {2});
    EXPECT_EQ(rootChildren[1], NodeID {6});
    EXPECT_EQ(rootChildren[2], NodeID {9});
    EXPECT_EQ(rootChildren[3], NodeID {10});
    EXPECT_EQ(tree.children(NodeID {2}).size(), 3u);
    // Id 8 is the empty object "d".
    EXPECT_TRUE(tree.children(NodeID {8}).empty());
}

TEST(ParserTest, RootScalars)
{
    struct Row
    {
        std::string_view text;
        NodeKind kind;
        std::string_view scalar;
    };
    // A null and an empty string both store an empty scalar, so only the kind tells them apart,
    // while true and false keep their word. The first byte order mark literal is split in two
    // because a C++ hex escape swallows every hex digit that follows, and the 1 would become part
    // of \xBF.
    const Row rows[] = {
        {"5", NodeKind::number, "5"},
        {"-0.50E+3", NodeKind::number, "-0.50E+3"},
        {R"("text")", NodeKind::string, "text"},
        {R"("")", NodeKind::string, ""},
        {"true", NodeKind::bool_, "true"},
        {"false", NodeKind::bool_, "false"},
        {"null", NodeKind::null, ""},
        {" \t\r\n 7 \t\r\n ", NodeKind::number, "7"},
        {"{}", NodeKind::object, ""},
        {"[]", NodeKind::array, ""},
        {"\xEF\xBB\xBF"
         "1",
            NodeKind::number, "1"},
        {"\xEF\xBB\xBF \n\"bom\" ", NodeKind::string, "bom"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(printable(row.text));
        JSONTree tree = parseOK(row.text);
        // A single row also proves that whitespace or a byte order mark adds no node.
        expectNodes(tree, {{row.kind, "", row.scalar, 0}});
    }
}

// The scalar must be the source text and not a value printed again. 9007199254740993 is 2^53 + 1,
// which a double cannot hold, 1e400 would overflow, and 1.000 would lose its zeros.
TEST(ParserTest, NumbersAreStoredVerbatim)
{
    const std::string_view numbers[] = {
        "0",
        "-0",
        "0.5",
        "-0.0",
        "1E+9",
        "1e9",
        "1E-0",
        "0e0",
        "-12.50e-3",
        "-0.50E+3",
        "1.000",
        "123456789012345678901234567890",
        "0.000000000000000000000000000001",
        "1e400",
        "9007199254740993",
    };
    for (std::string_view number : numbers) {
        SCOPED_TRACE(number);
        EXPECT_EQ(parseOK(number).scalar(NodeID {1}), number);
        // Inside a container the number ends at the delimiter that follows it.
        JSONTree tree = parseOK("[" + std::string(number) + "," + std::string(number) + "]");
        // Node 1 is the array, so the two copies are nodes 2 and 3. The first ends at a comma, the
        // second at the bracket.
        EXPECT_EQ(tree.scalar(NodeID {2}), number);
        EXPECT_EQ(tree.scalar(NodeID {3}), number);
        EXPECT_EQ(parseOK(R"({"n":)" + std::string(number) + "}").scalar(NodeID {2}), number);
    }
}

TEST(ParserTest, StringEscapesAreDecoded)
{
    struct Row
    {
        std::string_view json; // between the quotes
        std::string_view decoded;
        const char *reason;
    };
    using namespace std::string_view_literals;
    // The json column uses raw literals so that the backslashes reach the parser. The NUL row
    // needs the sv suffix, since a view made from a plain literal stops at the first NUL and would
    // be empty. A pair is combined as 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00): D83D and
    // DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    const Row rows[] = {
        {R"(\")", "\"", "quotation mark"},
        {R"(\\)", "\\", "backslash"},
        {R"(\/)", "/", "slash"},
        {R"(\b\f\n\r\t)", "\b\f\n\r\t", "the five letter escapes"},
        {R"(\u0041)", "A", "ASCII"},
        {R"(\u0000)", "\0"sv, "NUL is kept as a byte"},
        {R"(\u001f\u007F)", "\x1f\x7f", "control and DEL"},
        {R"(\u0080)", "\xC2\x80", "smallest two-byte"},
        {R"(\u00e9\u00E9)", "éé", "hex digits in either case"},
        {R"(\u07FF)", "\xDF\xBF", "largest two-byte"},
        {R"(\u0800)", "\xE0\xA0\x80", "smallest three-byte"},
        {R"(\u20AC)", "€", "euro sign"},
        {R"(\uFFFF)", "\xEF\xBF\xBF", "largest three-byte"},
        {R"(\uD800\uDC00)", "\xF0\x90\x80\x80", "smallest surrogate pair, U+10000"},
        {R"(\uD83D\uDE00)", "😀", "U+1F600 from a pair: four bytes"},
        {R"(\ud83d\ude00)", "😀", "lower-case pair"},
        {R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF", "largest pair, U+10FFFF"},
        {R"(abc\ndef)", "abc\ndef", "bytes before and after an escape"},
        {R"(0123456789abcdef\u0041)", "0123456789abcdefA", "escape after a long run"},
        {R"(é😀\t)", "é😀\t", "raw UTF-8 is copied unchanged"},
        {"\x7f", "\x7f", "DEL needs no escape"},
        {"\xFF\xFE", "\xFF\xFE", "the parser copies bytes, it does not validate UTF-8"},
        {R"(\"\\\/\u0022)", "\"\\/\"", "escapes back to back"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.json));
        const std::string json = "\"" + std::string(row.json) + "\"";
        EXPECT_EQ(parseOK(json).scalar(NodeID {1}), row.decoded);
        // The same text as a key decodes the same way.
        JSONTree tree = parseOK("{" + json + ":0}");
        EXPECT_EQ(tree.key(NodeID {2}), row.decoded);
    }
}

// One scratch buffer serves every escaped string of a parse: each string must start empty.
TEST(ParserTest, EscapedStringsDoNotLeakIntoEachOther)
{
    JSONTree tree = parseOK(
        R"({"k\tone":"a\nb","plain":"\u0041","x":["long enough to leave the buffer\n","\\",""]})");
    EXPECT_EQ(compact(tree),
        R"({"k\tone":"a\nb","plain":"A","x":["long enough to leave the buffer\n","\\",""]})");
    EXPECT_EQ(tree.key(NodeID {2}), "k\tone");
    EXPECT_EQ(tree.scalar(NodeID {2}), "a\nb");
    EXPECT_EQ(tree.scalar(NodeID {3}), "A");
    // The longest escaped string comes right before a one-character and an empty one, so bytes
    // left over from it would show up in node 6 or 7.
    EXPECT_EQ(tree.scalar(NodeID {5}), "long enough to leave the buffer\n");
    EXPECT_EQ(tree.scalar(NodeID {6}), "\\");
    EXPECT_EQ(tree.scalar(NodeID {7}), "");
}

TEST(ParserTest, DuplicateKeysAreKeptInOrder)
{
    JSONTree tree = parseOK(R"({"a":1,"b":0,"a":2,"a":{"a":3}})");
    // Members are picked by position, as the key "a" names three of them.
    auto members = tree.children(tree.root());
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(tree.key(members[0]), "a");
    EXPECT_EQ(tree.scalar(members[0]), "1");
    EXPECT_EQ(tree.key(members[2]), "a");
    EXPECT_EQ(tree.scalar(members[2]), "2");
    EXPECT_EQ(tree.key(members[3]), "a");
    // The index is zero-based and counts every sibling: the second "a" follows "a" and "b", so it
    // is 2 and not 1.
    EXPECT_EQ(tree.indexInParent(members[2]), 2);
    EXPECT_EQ(compact(tree), R"({"a":1,"b":0,"a":2,"a":{"a":3}})");
}

TEST(ParserTest, WhitespaceAroundEveryToken)
{
    JSONTree tree = parseOK(" \t\r\n{ \t\r\n\"a\" \t\r\n: \t\r\n[ 1 , \t2\r\n] , \"b\"\n:\n{\n}\n,"
                            "\"c\" : [ ] } \t\r\n");
    // The four whitespace characters of JSON surround the tokens above, and none of them may reach
    // the compact text.
    EXPECT_EQ(compact(tree), R"({"a":[1,2],"b":{},"c":[]})");
}

TEST(ParserTest, LiteralsAndNumbersEndAtTheirDelimiters)
{
    // The expected text equals the input, so a token that takes one byte too many or too few shows
    // up as a failed parse or as different text.
    EXPECT_EQ(compact(parseOK("[true,false,null,0,-1.5e3]")), "[true,false,null,0,-1.5e3]");
    EXPECT_EQ(compact(parseOK(R"({"t":true}  )")), R"({"t":true})");
    EXPECT_EQ(compact(parseOK("[0]")), "[0]");
    EXPECT_EQ(compact(parseOK("[-0,0.0,0e1]")), "[-0,0.0,0e1]");
}

TEST(ParserTest, ByteOrderMarkIsSkipped)
{
    JSONTree plain = parseOK(R"({"a":[1]})");
    JSONTree marked = parseOK("\xEF\xBB\xBF{\"a\":[1]}");
    // The two texts differ by three bytes in front, yet the trees must compare equal.
    EXPECT_TRUE(plain == marked);
    EXPECT_EQ(marked.nodeCount(), 3);
    // Inside a string it is an ordinary character.
    EXPECT_EQ(parseOK("[\"\xEF\xBB\xBF\"]").scalar(NodeID {2}), "\xEF\xBB\xBF");
}

// The input is a view: the bytes after its end belong to someone else and must not be read,
// even where they would complete a token.
TEST(ParserTest, InputEndsAtTheEndOfTheView)
{
    struct Row
    {
        std::string_view buffer;
        std::size_t length;
        // Holds the compact text for a row that should parse and the error message for one that
        // should fail.
        std::string_view compactOrMessage;
        const char *reason;
    };
    const Row rows[] = {
        {"truex", 3, messages::unexpectedValue, "literal completed only beyond the view"},
        {"null", 3, messages::unexpectedValue, "null cut short"},
        {"1e5", 2, messages::invalidNumber, "exponent digits beyond the view"},
        {"12345", 2, "12", "number ends with the view"},
        {R"("abc")", 4, messages::unclosedString, "closing quote beyond the view"},
        {R"("\u0041")", 6, messages::incompleteUnicodeEscape, "escape digits beyond the view"},
        {"[1]", 2, messages::unclosedArray, "closing bracket beyond the view"},
        {R"({"a":1})", 4, messages::expectedColon, "colon beyond the view"},
        {"[1] x", 3, "[1]", "trailing bytes beyond the view"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + std::string(row.buffer));
        auto result = JSONParser::parse(row.buffer.substr(0, row.length));
        // Taking the wrong branch cannot pass unnoticed: if a row meant to fail were accepted, its
        // compact text would not equal the message.
        if (result) {
            EXPECT_EQ(compact(*result), row.compactOrMessage);
        } else {
            EXPECT_EQ(result.error().message, row.compactOrMessage);
            // The offset may equal the length, which is where an error found at the end of the
            // input lies.
            EXPECT_LE(result.error().offset, static_cast<std::int64_t>(row.length));
        }
    }
}

TEST(ParserTest, TreeOutlivesTheInputText)
{
    auto text = std::make_unique<std::string>(
        R"({"a key longer than eight bytes":"a value longer than eight bytes"})");
    JSONTree tree = parseOK(*text);
    // The bytes are overwritten before they are released because freed memory often still holds
    // its old content, and a tree pointing into it could then pass by luck.
    text->assign(text->size(), '#');
    text.reset();
    EXPECT_EQ(tree.key(NodeID {2}), "a key longer than eight bytes");
    EXPECT_EQ(tree.scalar(NodeID {2}), "a value longer than eight bytes");
}

TEST(ParserTest, SharedTextOverloadKeepsTheTextAlive)
{
    auto text = std::make_shared<const std::string>(
        R"(["a string that is long enough to point into the text", "\u00e9 escaped one"])");
    auto result = JSONParser::parse(text);
    ASSERT_TRUE(result);
    // This drops the test's own reference, so from here on the text lives only if the result holds
    // on to it.
    text.reset();
    EXPECT_EQ(result->scalar(NodeID {2}), "a string that is long enough to point into the text");
    EXPECT_EQ(result->scalar(NodeID {3}), "é escaped one");
    // Equality must look at content and not at storage: the other tree comes from a text without
    // the space after the comma and with a raw é in place of the escape.
    EXPECT_TRUE(*result
        == parseOK(R"(["a string that is long enough to point into the text","é escaped one"])"));
}

TEST(ParserTest, NodeCountIsSlotsMinusSentinel)
{
    for (std::string_view text :
        {"0", "[]", "[[],[[]]]", R"({"a":{"b":{"c":[1,2,3]}}})", R"([{"x":1},{"x":2},{"x":3}])"}) {
        SCOPED_TRACE(text);
        JSONTree tree = parseOK(text);
        // A fresh parse leaves no unused slots. "[[],[[]]]" has four arrays, so five slots.
        EXPECT_EQ(tree.nodeCount(), tree.slotCount() - 1);
        EXPECT_EQ(tree.nodeCount(), test::countReachable(tree));
    }
}

// Copies share the table until one is written; the parse result behaves as any other tree.
TEST(ParserTest, ParsedTreeCanBeEdited)
{
    JSONTree tree = parseOK(R"({"a":"long text, kept in the source","b":[1]})");
    NodeID b = tree.children(tree.root())[1];
    // The inner append runs first and yields the id, then attach hangs that node under "b" at
    // index 1, behind the existing element.
    tree.attach(tree.append(NodeKind::string, "", "added after parsing, also long"), b, 1);
    EXPECT_EQ(compact(tree),
        R"({"a":"long text, kept in the source","b":[1,"added after parsing, also long"]})");
    // The root, "a", "b", the 1 and the appended string.
    EXPECT_EQ(tree.nodeCount(), 5);
}

} // namespace
} // namespace jsoncore

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSerializer.h>
#include <jsoncore/TextPlace.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::parseOK;
using test::printable;
using Path = TextPlace::Path;
using Indent = JSONStyle::Indent;

// `marked` with its one '|' taken out, and where it was.
std::pair<std::string, std::size_t> unmark(std::string_view marked)
{
    const std::size_t at = marked.find('|');
    std::string text(marked.substr(0, at));
    text += marked.substr(at + 1);
    return {text, at};
}

TEST(TextPlaceTest, InnermostNodeHoldingTheOffset)
{
    struct Row
    {
        std::string_view marked;
        Path expected;
    };
    const std::vector<Row> rows {
        // Members: the key is part of the member, and so are the colon and what surrounds it.
        {R"(|{"a": 1, "b": [10, 20]})", {}},
        {R"({|"a": 1, "b": [10, 20]})", {0}},
        {R"({"|a": 1, "b": [10, 20]})", {0}},
        {R"({"a"|: 1, "b": [10, 20]})", {0}},
        {R"({"a": |1, "b": [10, 20]})", {0}},
        {R"({"a": 1|, "b": [10, 20]})", {0}},
        // Between members: the container.
        {R"({"a": 1,| "b": [10, 20]})", {}},
        {R"({"a": 1, "b": [|10, 20]})", {1, 0}},
        {R"({"a": 1, "b": [10|, 20]})", {1, 0}},
        {R"({"a": 1, "b": [10,| 20]})", {1}},
        {R"({"a": 1, "b": [10, |20]})", {1, 1}},
        {R"({"a": 1, "b": [10, 20]|})", {1}},
        {R"({"a": 1, "b": [10, 20]}|)", {}},
        // Whitespace around the root, and a byte order mark.
        {"  |  [1]\n", {}},
        {"[1]\n|", {}},
        {"\xEF\xBB\xBF|[1]", {}},
        {"\xEF\xBB\xBF[|1]", {0}},
        // Duplicate keys: told apart by position.
        {R"({"k": 1, "k": |2, "k": 3})", {1}},
        {R"({"k": 1, "k": 2, "|k": 3})", {2}},
        // Strings: quotes and brackets inside do not count, escaped quotes do not end them.
        {R"(["a\"|,]", "c"])", {0}},
        {R"(["a\\", |"c"])", {1}},
        {R"(["a\\\"]{", "|c"])", {1}},
        {R"({"[{": {"}]": |"x"}})", {0, 0}},
        // Nesting and empty containers.
        {"[[[|1]]]", {0, 0, 0}},
        {"[[[1]|]]", {0, 0}},
        {R"({"a": {|}})", {0}},
        {"[[]|, []]", {0}},
        {"[[], |[]]", {1}},
        // Scalars of every kind, and a scalar root.
        {"[true, fal|se, null, -1.5e3]", {1}},
        {"[true, false, null, -1.5e3|]", {3}},
        {" 4|2 ", {}},
        // Non-ASCII keys and values: offsets are bytes.
        {"{\"ñandú\": \"ü|\"}", {0}},
        {"{\"ñ\": 1, \"|€\": 2}", {1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(printable(row.marked));
        const auto [text, offset] = unmark(row.marked);
        EXPECT_EQ(TextPlace::pathAt(text, offset), row.expected);
    }
}

TEST(TextPlaceTest, PrettyTextLinesAndIndentation)
{
    // A caret on an indented line before a member, or at a line's end after one.
    const std::string text = "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}\n";
    const auto at
        = [&](std::string_view piece, std::size_t plus) { return text.find(piece) + plus; };
    EXPECT_EQ(TextPlace::pathAt(text, at("  \"a\"", 0)), Path {});
    EXPECT_EQ(TextPlace::pathAt(text, at("  \"a\"", 2)), Path {0});
    EXPECT_EQ(TextPlace::pathAt(text, at("2\n", 1)), (Path {0, 1}));
    EXPECT_EQ(TextPlace::pathAt(text, at("],", 1)), Path {0});
    EXPECT_EQ(TextPlace::pathAt(text, at("],", 2)), Path {});
    EXPECT_EQ(TextPlace::pathAt(text, at("{}", 1)), Path {1});
    EXPECT_EQ(TextPlace::pathAt(text, text.size() + 100), Path {});
}

// Documents that hold the hard cases together: duplicates, escapes, empty containers, nesting,
// non-ASCII text, a scalar root.
const std::vector<std::string_view> documents {
    R"({"a": 1, "b": [10, 20, {"c": null}], "a": "dup", "": {}, "q\"}": ["]", "\\"]})",
    R"([[[[]]], {"x": {"y": {"z": [true, false]}}}, "ñ", -0.5e-3, []])",
    "\xEF\xBB\xBF {\"k\": [1, [2, [3]]], \"k\": {\"k\": \"k\"}}\n",
    "\"just a string\"",
    "  17  ",
};

TEST(TextPlaceTest, OffsetOfEveryNodeLeadsBackToIt)
{
    for (std::string_view text : documents) {
        SCOPED_TRACE(printable(text));
        const JSONTree tree = parseOK(text);
        for (const NodeID node : test::liveNodes(tree)) {
            SCOPED_TRACE(tree.path(node));
            const Path path = TextPlace::pathOf(tree, node);
            EXPECT_EQ(TextPlace::nodeAt(tree, path), node);
            const auto offset = TextPlace::offsetOf(text, path);
            ASSERT_TRUE(offset);
            // A member begins at its key's quote, any other node at its value.
            if (tree.isInObject(node)) {
                EXPECT_EQ(text[*offset], '"');
            }
            EXPECT_EQ(TextPlace::pathAt(text, *offset), path);
        }
    }
}

// Records whose every member has a long key or value, nested two levels.
std::string longTexts()
{
    std::string text = "{\"all the records\": [";
    for (int i = 0; i < 300; ++i) {
        text += i ? ",\n" : "\n";
        text += "  {\"identifier\": \"record number " + std::to_string(i)
            + "\", \"attributes\": {\"description\": \"a long enough text\", "
              "\"listOfValues\": [\"first value\", \"second value\"]}}";
    }
    return text + "\n]}\n";
}

TEST(TextPlaceTest, OffsetFromTheTreesOwnTextsAgreesWithTheWholeWalk)
{
    // Keys and values longer than the tree keeps inline point into the text; short ones, escaped
    // ones and numbers of few digits do not, and make the search look further back.
    const std::vector<std::string> texts {
        R"({"a long key": {"b": [1, "a long string", 2.5, {"c": "x"}], "dd": "y"}, "another key": [[], {}, "zz\"zz long"], "k": 1})",
        "[1, 2, 3, [4, 5, [6]], {\"shortish\": 7, \"a\": {\"b\": 8}}, \"the last long text\"]",
        R"([{"escaped\nkey long": 1, "plain long key": [2, 3]}, 12345678901, -1.25e+100])",
        "\xEF\xBB\xBF  {\"k\": 1, \"kkkkkkkkkk\": {\"k\": 2}, \"k\": [\"vvvvvvvvvvvv\", 3]}  ",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(printable(text));
        const auto shared = std::make_shared<const std::string>(text);
        const auto parsed = JSONParser::parse(shared);
        ASSERT_TRUE(parsed);
        for (const NodeID node : test::liveNodes(*parsed)) {
            SCOPED_TRACE(parsed->path(node));
            const auto expected = TextPlace::offsetOf(*shared, TextPlace::pathOf(*parsed, node));
            ASSERT_TRUE(expected);
            // A small budget may find no text to start from, never another place.
            for (const std::size_t budget : {std::size_t(1), std::size_t(3)}) {
                const auto found = TextPlace::offsetOf(*shared, *parsed, node, budget);
                EXPECT_TRUE(!found || found == expected) << "budget " << budget;
            }
            // The root begins where the text's first value does, found at once.
            if (node != parsed->root()) {
                EXPECT_EQ(TextPlace::offsetOf(*shared, *parsed, node, 0), std::nullopt);
            }
        }
        // Another string with the same bytes is not the tree's text.
        const std::string copy = text;
        EXPECT_EQ(
            TextPlace::offsetOf(copy, *parsed, test::liveNodes(*parsed).back()), std::nullopt);
        EXPECT_EQ(TextPlace::pathAt(copy, *parsed, 0), std::nullopt);

        // Every offset: the tree's texts lead to the same innermost node as the whole walk.
        for (std::size_t offset = 0; offset <= text.size(); ++offset) {
            for (const std::size_t budget : {std::size_t(1), std::size_t(64)}) {
                const auto found = TextPlace::pathAt(*shared, *parsed, offset, budget);
                if (found) {
                    EXPECT_EQ(*found, TextPlace::pathAt(*shared, offset))
                        << "offset " << offset << " budget " << budget;
                }
            }
        }
    }
    // A document of long texts always has one to start from.
    const std::string text = longTexts();
    const auto shared = std::make_shared<const std::string>(text);
    const auto parsed = JSONParser::parse(shared);
    ASSERT_TRUE(parsed);
    for (const NodeID node : test::liveNodes(*parsed)) {
        if (node != parsed->root()) {
            EXPECT_EQ(TextPlace::offsetOf(*shared, *parsed, node),
                TextPlace::offsetOf(*shared, TextPlace::pathOf(*parsed, node)));
        }
    }
    for (std::size_t offset = text.find("\"all"); offset <= text.size(); offset += 7) {
        const auto found = TextPlace::pathAt(*shared, *parsed, offset);
        ASSERT_TRUE(found) << offset;
        EXPECT_EQ(*found, TextPlace::pathAt(*shared, offset)) << offset;
    }
}

TEST(TextPlaceTest, PathsWithoutANode)
{
    const std::string_view text = R"({"a": [1, 2], "b": 3})";
    const JSONTree tree = parseOK(text);
    for (const Path &path : std::vector<Path> {{2}, {0, 2}, {1, 0}, {0, 0, 0}, {-1}}) {
        EXPECT_EQ(TextPlace::offsetOf(text, path), std::nullopt);
        // The tree answers the deepest node on the way.
        const NodeID deepest = TextPlace::nodeAt(tree, path);
        EXPECT_EQ(TextPlace::pathOf(tree, deepest),
            Path(path.begin(),
                path.begin()
                    + static_cast<std::ptrdiff_t>(TextPlace::pathOf(tree, deepest).size())));
    }
}

TEST(TextPlaceTest, SerializerReportsWhereTheNodeBegins)
{
    const std::vector<JSONStyle> styles {JSONStyle::compact(),
        JSONStyle::pretty(Indent::twoSpaces, false), JSONStyle::pretty(Indent::tab, false),
        JSONStyle::pretty(Indent::fourSpaces, true)};
    for (std::string_view document : documents) {
        const JSONTree tree = parseOK(document);
        for (const JSONStyle &style : styles) {
            for (const NodeID node : test::liveNodes(tree)) {
                SCOPED_TRACE(printable(document) + " " + tree.path(node));
                const auto written = JSONSerializer::serialize(tree, std::nullopt, style, node);
                EXPECT_EQ(written.text, JSONSerializer::serialize(tree, std::nullopt, style));
                ASSERT_TRUE(written.offset);
                // What the offset leads to in the text written is the same member or value,
                // wherever sorted keys moved it.
                const JSONTree reread = parseOK(written.text);
                const NodeID found
                    = TextPlace::nodeAt(reread, TextPlace::pathAt(written.text, *written.offset));
                EXPECT_EQ(JSONSerializer::serialize(reread, found, style),
                    JSONSerializer::serialize(tree, node, style));
                EXPECT_EQ(reread.key(found), tree.key(node));
                if (!style.sortKeys()) {
                    EXPECT_EQ(written.offset,
                        TextPlace::offsetOf(written.text, TextPlace::pathOf(tree, node)));
                }
            }
        }
    }
}

TEST(TextPlaceTest, SerializerReportsNothingForANodeNotWritten)
{
    JSONTree tree = parseOK(R"({"a": [1], "b": 2})");
    const NodeID a = test::nodeAt(tree, {0});
    const NodeID b = test::nodeAt(tree, {1});
    EXPECT_EQ(JSONSerializer::serialize(tree, a, JSONStyle::compact(), b).offset, std::nullopt);
    EXPECT_EQ(JSONSerializer::serialize(tree, a, JSONStyle::compact(), a).offset, 0U);
    const NodeID unlinked = tree.append(NodeKind::null, "c", "");
    EXPECT_EQ(JSONSerializer::serialize(tree, std::nullopt, JSONStyle::compact(), unlinked).offset,
        std::nullopt);
}

TEST(TextPlaceTest, ContentCarriesThePlaceBothWays)
{
    // A text with its tree: the place is found in the very text kept, byte for byte.
    const std::string text = "{\"a\":  [1,\n 2], \"a\": {\"b\": true}}";
    const auto content = JSONContent::fromData(text);
    ASSERT_TRUE(content);
    const auto [sameText, offset] = content->asTextAt(test::nodeAt(*content->tree(), {1, 0}));
    EXPECT_EQ(sameText.text(), text);
    // Short keys and values are kept in the tree itself, which then cannot tell: left to the
    // caller's walk. A long text nearby tells.
    EXPECT_EQ(offset, std::nullopt);
    const std::string longer = "{\"a\":  [1,\n 2], \"a\": {\"b\": true, \"a long key\": 1}}";
    const auto other = JSONContent::fromData(longer);
    ASSERT_TRUE(other);
    EXPECT_EQ(
        other->asTextAt(test::nodeAt(*other->tree(), {1, 1})).second, longer.find("\"a long"));

    // An edited tree has no text: the serializer writes it and says where the node went.
    JSONContent edited = *content;
    edited.editTree([](JSONTree &tree) {
        tree.setValue(test::nodeAt(tree, {0, 1}), NodeKind::number, "22");
        return true;
    });
    ASSERT_FALSE(edited.text());
    const auto [written, writtenOffset] = edited.asTextAt(test::nodeAt(*edited.tree(), {0, 1}));
    ASSERT_TRUE(written.text() && writtenOffset);
    EXPECT_EQ(written.text()->substr(*writtenOffset, 2), "22");

    // Text to tree: the innermost node at the offset, in the tree parsed from the text.
    JSONContent typed;
    typed.setText(text);
    const auto parsed = typed.parsedAt(text.find("true") + 2);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first.tree()->path(parsed->second), "$.a.b");
    EXPECT_EQ(parsed->second, test::nodeAt(*parsed->first.tree(), {1, 0}));

    // A text that does not parse keeps its error.
    JSONContent broken;
    broken.setText(std::string("[1, 2"));
    EXPECT_FALSE(broken.parsedAt(2));
}

TEST(TextPlaceTest, LargeTextScannedBesideTheParse)
{
    // Past the size from which the scan runs on a thread of its own.
    std::string text = "[";
    for (int i = 0; i < 200000; ++i)
        text += "{\"id\": " + std::to_string(i) + ", \"tags\": [\"x\", \"y\"]},\n";
    text += "{\"last\": [0]}]";
    JSONContent typed;
    typed.setText(text);
    for (const std::size_t offset :
        {std::size_t(0), text.find("\"id\": 123456"), text.size() - 4}) {
        const auto parsed = typed.parsedAt(offset);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(TextPlace::pathOf(*parsed->first.tree(), parsed->second),
            TextPlace::pathAt(text, offset));
    }
    EXPECT_EQ(TextPlace::pathAt(text, text.find("\"id\": 123456")), (Path {123456, 0}));
    EXPECT_EQ(TextPlace::pathAt(text, text.size() - 4), (Path {200000, 0, 0}));

    text.back() = ','; // no longer parses: the scan is stopped and the error kept
    typed.setText(text);
    EXPECT_FALSE(typed.parsedAt(text.size() - 4));
}

TEST(TextPlaceTest, StopRequestedGivesTheRoot)
{
    std::stop_source source;
    source.request_stop();
    EXPECT_EQ(TextPlace::pathAt("[[[1]]]", 4, source.get_token()), Path {});
}

TEST(TextPlaceTest, DeepNestingOnASmallStack)
{
    constexpr std::size_t depth = 1'000'000;
    const std::string text = test::repeat("[", depth) + "0" + test::repeat("]", depth);
    test::runWithSmallStack([&] {
        const Path path = TextPlace::pathAt(text, depth);
        EXPECT_EQ(path.size(), depth);
        EXPECT_EQ(TextPlace::offsetOf(text, path), depth);
        const JSONTree tree = parseOK(text);
        EXPECT_EQ(TextPlace::pathOf(tree, TextPlace::nodeAt(tree, path)), path);
    });
}

TEST(TextPlaceTest, AnyBytesNeverCrash)
{
    const std::vector<std::string_view> broken {"", "{", "}", "]]]", "\"", "\"\\", "{\"a\"",
        "{\"a\" 1 2 3]]]}", "[1,,,]", "{1: 2}", "[1] [2]", "\\", "tru", "\xEF\xBB"};
    for (std::string_view text : broken) {
        SCOPED_TRACE(printable(text));
        for (std::size_t offset = 0; offset <= text.size() + 1; ++offset)
            (void)TextPlace::pathAt(text, offset);
        (void)TextPlace::offsetOf(text, Path {0, 0});
        (void)TextPlace::offsetOf(text, Path {});
    }
    // Random strings over JSON's structural alphabet.
    std::mt19937 random(7);
    const std::string_view alphabet = "{}[]\",:\\ 1an";
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 40, ' ');
        for (char &c : text)
            c = alphabet[random() % alphabet.size()];
        const Path path = TextPlace::pathAt(text, random() % (text.size() + 1));
        if (const auto offset = TextPlace::offsetOf(text, path)) {
            EXPECT_LE(*offset, text.size());
        }
    }
}

} // namespace
} // namespace jsoncore

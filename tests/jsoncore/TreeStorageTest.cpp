// The compact layout at its boundaries: the largest inline text and the first one held
// elsewhere, the longest text the source form takes, the largest inline children list, and the
// bytes per value that TreeStorage.h promises for arrays of small numbers.
#include "TreeStorage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using detail::TextWord;

const detail::TreeStorage &storageOf(const JSONTree &tree)
{
    return detail::TreeAccess::storage(tree);
}

std::uint64_t scalarWord(const JSONTree &tree, NodeID id)
{
    return storageOf(tree).nodes[static_cast<std::size_t>(id.raw)].value;
}

std::uint64_t keyWord(const JSONTree &tree, NodeID id)
{
    const detail::TreeStorage &st = storageOf(tree);
    return st.keys[st.nodes[static_cast<std::size_t>(id.raw)].key];
}

TEST(TreeStorageTest, InlineTextsEndAtSevenBytes)
{
    EXPECT_EQ(detail::inlineTextCapacity, 7u);
    const struct
    {
        std::string_view member; // {"key":value}
        std::string_view key, scalar;
        std::uint64_t keyForm, scalarForm;
    } rows[] = {
        {R"({"k":1234567})", "k", "1234567", TextWord::inlineForm, TextWord::inlineForm},
        {R"({"k":12345678})", "k", "12345678", TextWord::inlineForm, TextWord::sourceForm},
        {R"({"seven77":"abcdefg"})", "seven77", "abcdefg", TextWord::inlineForm,
            TextWord::inlineForm},
        {R"({"eight888":"abcdefgh"})", "eight888", "abcdefgh", TextWord::sourceForm,
            TextWord::sourceForm},
        // Escaped texts are assembled: inline when short, else copied and listed in `texts`.
        {R"({"\u0041bcdefg":"\u0041bcdefg"})", "Abcdefg", "Abcdefg", TextWord::inlineForm,
            TextWord::inlineForm},
        {R"({"\u0041bcdefgh":"\u0041bcdefgh"})", "Abcdefgh", "Abcdefgh", TextWord::tableForm,
            TextWord::tableForm},
        {R"({"":-0.5e-7})", "", "-0.5e-7", TextWord::inlineForm, TextWord::inlineForm},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.member);
        const JSONTree tree = test::parseOK(row.member);
        const NodeID member = tree.children(tree.root())[0];
        EXPECT_EQ(tree.key(member), row.key);
        EXPECT_EQ(tree.scalar(member), row.scalar);
        EXPECT_EQ(TextWord::form(keyWord(tree, member)), row.keyForm);
        EXPECT_EQ(TextWord::form(scalarWord(tree, member)), row.scalarForm);
        // Verbatim, escapes decoded.
        const bool isString = row.member.find("\":\"") != std::string_view::npos;
        const std::string value
            = isString ? "\"" + std::string(row.scalar) + "\"" : std::string(row.scalar);
        EXPECT_EQ(test::compact(tree), "{\"" + std::string(row.key) + "\":" + value + "}");
    }
}

TEST(TreeStorageTest, EditsCrossTheInlineBoundaryAndCopiesKeepTheirTexts)
{
    JSONTree tree = test::parseOK(R"({"a":"1234567","b":"12345678"})");
    const NodeID a = tree.children(tree.root())[0];
    const NodeID b = tree.children(tree.root())[1];
    const JSONTree before = tree;
    tree.setValue(a, NodeKind::string, "abcdefgh"); // inline to held elsewhere
    tree.setValue(b, NodeKind::number, "7654321"); // and back
    tree.setKey(a, "key-of-8");
    tree.setKey(b, "key-of7");
    EXPECT_EQ(test::compact(tree), R"({"key-of-8":"abcdefgh","key-of7":7654321})");
    EXPECT_EQ(test::compact(before), R"({"a":"1234567","b":"12345678"})");
    tree.setValue(a, NodeKind::string, "again, longer than eight");
    EXPECT_EQ(tree.scalar(a), "again, longer than eight");
}

TEST(TreeStorageTest, SourceFormTakesTextsShorterThanOneMebibyte)
{
    constexpr std::size_t limit = std::size_t {1} << TextWord::lengthBits;
    ASSERT_EQ(limit, 1'048'576u);
    for (std::size_t length : {limit - 1, limit}) {
        SCOPED_TRACE(length);
        const std::string body(length, 'x');
        const JSONTree tree = test::parseOK("[\"" + body + "\"]");
        const NodeID element = tree.children(tree.root())[0];
        EXPECT_EQ(tree.scalar(element), body);
        EXPECT_EQ(TextWord::form(scalarWord(tree, element)),
            length < limit ? TextWord::sourceForm : TextWord::tableForm);
    }
}

TEST(TreeStorageTest, ChildrenListsInlineUpToTwoToTheTwentyFourth)
{
    detail::TreeStorage st;
    detail::Node n;
    st.setContainer(n, NodeKind::object);
    constexpr std::uint32_t max = detail::ListWord::maxInlineCount;
    ASSERT_EQ(max, (1u << 24) - 1);
    const struct
    {
        std::uint32_t begin, count, capacity;
        bool inTable;
    } rows[] = {
        {0xFFFF'FFFFu, 0, 0, false},
        {7, max, max, false},
        {7, max + 1, max + 1, true},
        {7, 3, 4, true}, // room to spare: a table entry, reused from here on
        {9, 2, 2, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.begin << " " << row.count << " " << row.capacity);
        st.setChildren(n, row.begin, row.count, row.capacity);
        const detail::ChildList list = st.list(n);
        EXPECT_EQ(list.begin, row.begin);
        EXPECT_EQ(list.count, row.count);
        EXPECT_EQ(list.capacity, row.capacity);
        EXPECT_EQ((n.value & detail::ListWord::tableFlag) != 0, row.inTable);
        EXPECT_EQ(n.kind(), NodeKind::object);
    }
    EXPECT_EQ(st.lists.size(), 1u);
}

// The figure TreeStorage.h documents, with what a tree has besides its values: the storage
// record, the sentinel, the root array and the first entry of `keys`.
TEST(TreeStorageTest, ArrayOfSmallNumbersStaysWithinTheDocumentedBytesPerValue)
{
    EXPECT_EQ(detail::bytesPerSmallElement, 20u);
    constexpr std::size_t fixed = sizeof(detail::TreeStorage) + 64;
    for (std::size_t count : {1u, 1000u, 100'000u}) {
        for (std::string_view number : {"0", "-123456", "1.5e+10"}) {
            for (std::string_view separator : {",", ",\n  "}) {
                SCOPED_TRACE(::testing::Message() << count << " × " << number);
                std::string text = "[";
                for (std::size_t i = 0; i < count; ++i) {
                    if (i > 0)
                        text += separator;
                    text += number;
                }
                text += "]";
                const JSONTree tree = test::parseOK(text);
                ASSERT_EQ(tree.nodeCount(), static_cast<std::int64_t>(count + 1));
                EXPECT_LE(tree.ownedBytes(), count * detail::bytesPerSmallElement + fixed);
            }
        }
    }
}

// Texts decoded from escapes are kept once when they repeat; texts that differ only where the
// parser's cache does not sample them (same length, same head, middle and tail) stay apart, as
// keys and as values, and an edit of one sharing node leaves the others alone.
TEST(TreeStorageTest, RepeatedDecodedTextsShareTheirBytesAndLookAlikesStayApart)
{
    const std::string decoded = std::string(40, 'a') + "\n" + std::string(40, 'z');
    const std::string escaped = std::string(40, 'a') + "\\n" + std::string(40, 'z');
    std::string text = "[";
    constexpr std::size_t count = 5000; // their copies would fill several arena blocks
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? ",\"" : "\"") + escaped + "\"";
    text += "]";
    JSONTree tree = test::parseOK(text);
    const auto items = tree.children(tree.root());
    ASSERT_EQ(items.size(), count);
    for (NodeID item : items)
        EXPECT_EQ(tree.scalar(item), decoded);
    EXPECT_EQ(tree.scalar(items[0]).data(), tree.scalar(items[count - 1]).data());
    EXPECT_LT(storageOf(tree).arena.reservedBytes(), count * decoded.size() / 4);

    tree.setValue(items[1], NodeKind::string, "edited");
    EXPECT_EQ(tree.scalar(items[1]), "edited");
    EXPECT_EQ(tree.scalar(items[0]), decoded);
    EXPECT_EQ(tree.scalar(items[2]), decoded);

    // Decoded byte 11 is in none of the samples (bytes 0-7, 12-19 and 24-31 of 32).
    const auto lookAlike = [](char c) {
        std::string s = "\\t" + std::string(30, 'm') + "\\t";
        s[12] = c;
        return s;
    };
    const std::string object = "{\"" + lookAlike('x') + "\":\"" + lookAlike('x') + "\",\""
        + lookAlike('y') + "\":\"" + lookAlike('y') + "\",\"" + lookAlike('x') + "\":\""
        + lookAlike('y') + "\"}";
    const JSONTree members = test::parseOK(object);
    const auto children = members.children(members.root());
    ASSERT_EQ(children.size(), 3u);
    const char expected[3][2] = {{'x', 'x'}, {'y', 'y'}, {'x', 'y'}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string_view key = members.key(children[i]);
        const std::string_view value = members.scalar(children[i]);
        ASSERT_EQ(key.size(), 32u);
        ASSERT_EQ(value.size(), 32u);
        EXPECT_EQ(key[0], '\t');
        EXPECT_EQ(key[11], expected[i][0]);
        EXPECT_EQ(value[11], expected[i][1]);
    }
    EXPECT_EQ(members.key(children[0]), members.key(children[2]));
    EXPECT_NE(members.key(children[0]), members.key(children[1]));
}

} // namespace
} // namespace jsoncore

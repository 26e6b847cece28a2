// A document that needs more slots than ids can address, or holds a text longer than its length
// field, is refused, not wrapped. The real limits (2,147,483,647 slots, 4 GiB - 1 bytes of text)
// are out of a test's reach, so the parser is run with small ones.
#include "ParserDetail.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

// Goes through the internal entry point because its last argument sets the slot limit. The text is
// handed over in a shared pointer to a const string.
std::expected<JSONTree, JSONParseError> parseWithLimit(std::string text, std::int64_t maxSlots)
{
    return detail::parse(std::make_shared<const std::string>(std::move(text)), {}, maxSlots);
}

std::expected<JSONTree, JSONParseError> parseWithTextLimit(
    std::string_view text, std::uint64_t maxTextBytes)
{
    return detail::parse(
        std::make_shared<const std::string>(text), {}, JSONTree::maxSlots, maxTextBytes);
}

TEST(DocumentLimitTest, PublicLimitIsTheIdRange)
{
    EXPECT_EQ(JSONTree::maxSlots, 2'147'483'647);
    EXPECT_EQ(JSONParser::maxTextBytes, 4'294'967'295u);
}

TEST(DocumentLimitTest, DocumentThatFitsExactlyParses)
{
    struct Row
    {
        std::string_view text;
        std::int64_t slots; // sentinel included
    };
    // Each value takes one slot and the sentinel one more; keys take none. So
    // {"a":[],"b":{"c":null}} needs five: the sentinel, the root, a, b and c.
    const Row rows[] = {
        {"1", 2},
        {"[1,2]", 4},
        {R"({"a":[],"b":{"c":null}})", 5},
        {"[[[[]]]]", 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        auto result = parseWithLimit(std::string(row.text), row.slots);
        ASSERT_TRUE(result) << ::testing::PrintToString(result.error());
        // Equality shows that the last permitted slot was really used, so the limit itself is
        // inclusive.
        EXPECT_EQ(result->slotCount(), row.slots);
        EXPECT_TRUE(*result == test::parseOK(row.text));
    }
}

TEST(DocumentLimitTest, OneValueTooManyIsRefused)
{
    struct Row
    {
        std::string_view text;
        std::int64_t maxSlots;
        const char *reason;
    };
    // The first four limits are one below what the document needs. For example, [1,2] needs four
    // slots and gets three, so its second element finds no room.
    const Row rows[] = {
        {"1", 1, "not even the root fits"},
        {"[1,2]", 3, "the last element"},
        {R"({"a":[],"b":{"c":null}})", 4, "the innermost member"},
        {"[[[[]]]]", 4, "the innermost array"},
        {"[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]", 30,
            "a list longer than its reservation"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        auto result = parseWithLimit(std::string(row.text), row.maxSlots);
        // The message is built only when the assertion fails, so the result is dereferenced only
        // when it holds a tree.
        ASSERT_FALSE(result) << "accepted " << test::compact(*result);
        const JSONParseError &error = result.error();
        EXPECT_EQ(error.message, messages::documentTooLarge);
        EXPECT_EQ(error.message, "El documento es demasiado grande");
        EXPECT_FALSE(error.isCancelled());
        EXPECT_GE(error.offset, 0);
        // An offset equal to the text size is allowed: it means the end of the input.
        EXPECT_LE(error.offset, static_cast<std::int64_t>(row.text.size()));
        EXPECT_GE(error.line, 1);
        EXPECT_GE(error.column, 1);
    }
}

// Where the limit meets other errors, the first fault in reading order is reported.
TEST(DocumentLimitTest, SyntaxErrorBeforeTheLimit)
{
    // The sentinel and the array use up both slots, so the 1 fails before the parser gets to the
    // bracket after the comma.
    auto result = parseWithLimit("[1,]", 2);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, messages::documentTooLarge)
        << "the element needs the third slot";
    // The x stands at offset 1, which is column 2 because columns count from 1. It is met before
    // the elements that would exceed three slots.
    auto early = parseWithLimit("[x,1,2,3]", 3);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), (JSONParseError {"Valor inesperado", 1, 1, 2}));
}

// Numbers, strings and keys share one text limit and its message; a text at the limit is whole.
TEST(DocumentLimitTest, TextLongerThanTheLimitIsRefused)
{
    constexpr std::uint64_t limit = 9;
    struct Row
    {
        std::string_view text;
        std::int64_t offset; // of the refused value; -1: it fits
        std::string_view scalar; // of the first element when it fits
        const char *reason;
    };
    const Row rows[] = {
        {"[1000000000]", 1, "", "a number of ten digits"},
        {"[-1.5e+1000]", 1, "", "a number of ten bytes with sign, fraction and exponent"},
        {"[0,123456789,1234567890]", 13, "", "the later, longer number"},
        {R"(["0123456789"])", 1, "", "a string"},
        {R"(["012345678\t"])", 1, "", "a string ten bytes long once decoded"},
        {R"({"0123456789":1})", 1, "", "a key"},
        {"[123456789]", -1, "123456789", "a number at the limit"},
        {"[-1.5e+10]", -1, "-1.5e+10", "a shorter number"},
        {R"(["012345678"])", -1, "012345678", "a string at the limit"},
        {R"(["0123456\n\""])", -1, "0123456\n\"", "an escaped string at the limit once decoded"},
        {R"({"012345678":1})", -1, "1", "a key at the limit"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        auto result = parseWithTextLimit(row.text, limit);
        if (row.offset < 0) {
            ASSERT_TRUE(result) << ::testing::PrintToString(result.error());
            const NodeID first = result->children(result->root())[0];
            EXPECT_EQ(result->scalar(first), row.scalar);
            EXPECT_TRUE(*result == test::parseOK(row.text));
            continue;
        }
        ASSERT_FALSE(result) << "accepted " << test::compact(*result);
        EXPECT_EQ(result.error().message, messages::documentTooLarge);
        EXPECT_EQ(result.error().offset, row.offset);
    }
}

// The real size: a number of 2^32 + 1 digits (4.3 GB) was read as its first digit.
TEST(DocumentLimitTest, NumberLongerThan4GiBIsRefused)
{
    if (!test::hugeTestsWanted())
        GTEST_SKIP() << "set CORVID_HUGE_TESTS=1";
    auto text = std::make_shared<std::string>();
    const std::size_t zeros = std::size_t {1} << 32;
    text->reserve(zeros + 3);
    *text += "[1";
    text->append(zeros, '0');
    *text += ']';
    auto result = JSONParser::parse(std::shared_ptr<const std::string>(std::move(text)));
    ASSERT_FALSE(result) << "read as " << test::compact(*result);
    EXPECT_EQ(result.error().message, messages::documentTooLarge);
    EXPECT_EQ(result.error().offset, 1);
}

} // namespace
} // namespace jsoncore

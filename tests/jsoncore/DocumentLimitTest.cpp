// A document that needs more slots than ids can address is refused, not wrapped. The real limit
// (2,147,483,647 slots) is out of a test's reach, so the parser is run with a small one.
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

TEST(DocumentLimitTest, PublicLimitIsTheIdRange)
{
    EXPECT_EQ(JSONTree::maxSlots, 2'147'483'647);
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

} // namespace
} // namespace jsoncore

/*
 * Pins down when JSONParser::parse looks at its stop token and what it returns once it has seen a
 * stop. The helpers build inputs whose value positions are known to the byte and hand out a token
 * that is already stopped, so a cancellation depends on where values start and not on thread
 * timing. Parses without a stop give the reference for node counts, for the finished tree and for
 * a syntax error that lies further on.
 */
#include <jsoncore/JSONParser.h>

#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::repeat;

constexpr std::size_t interval = 1'048'576;

// [0,0,…,0] of at least `bytes` bytes: a value starts every two bytes.
std::string numbers(std::size_t bytes)
{
    // For an even `bytes` the text has bytes + 3 bytes and bytes / 2 + 2 nodes: numbers(4) gives
    // [0,0,0], which is 7 bytes, three zeros and the array.
    return "[" + repeat("0,", bytes / 2) + "0]";
}

std::stop_token stoppedToken()
{
    // One source serves all callers. A stop request cannot be withdrawn, so asking again on later
    // calls changes nothing.
    static std::stop_source source;
    source.request_stop();
    return source.get_token();
}

// ["xx…x",0] where the 0 starts at byte `valueOffset`.
std::string elementAt(std::size_t valueOffset)
{
    // '[' + '"' + filler + '"' + ',' precede the value.
    return "[\"" + std::string(valueOffset - 4, 'x') + "\",0]";
}

TEST(CancellationTest, PollingInterval)
{
    EXPECT_EQ(JSONParser::cancellationInterval, 1'048'576);
}

TEST(CancellationTest, InputUnderOneMebibyteIsNeverPolled)
{
    // The margin of 16 absorbs the 3 bytes that numbers() adds: the text ends up 1,048,563 bytes
    // long, 13 short of the interval.
    const std::string text = numbers(interval - 16);
    ASSERT_LT(text.size(), interval);
    auto result = JSONParser::parse(text, stoppedToken());
    ASSERT_TRUE(result) << ::testing::PrintToString(result.error());
    EXPECT_EQ(result->nodeCount(), static_cast<std::int64_t>((interval - 16) / 2 + 2));
}

TEST(CancellationTest, LargeInputWithStopRequestedIsCancelled)
{
    auto result = JSONParser::parse(numbers(3 * interval), stoppedToken());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), JSONParseError::cancelled());
    EXPECT_TRUE(result.error().isCancelled());
    // A cancellation has no place in the text, hence the zeros; a syntax error counts line and
    // column from 1.
    EXPECT_EQ(result.error().offset, 0);
    EXPECT_EQ(result.error().line, 0);
    EXPECT_EQ(result.error().column, 0);
    EXPECT_EQ(result.error().message, "Validación cancelada");
}

TEST(CancellationTest, LargeInputParsesWhenNotStopped)
{
    const std::string text = numbers(3 * interval);
    // This token has a source that could still stop it, while the default token has no stop state
    // at all.
    std::stop_source live;
    auto result = JSONParser::parse(text, live.get_token());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->nodeCount(), static_cast<std::int64_t>(3 * interval / 2 + 2));
    EXPECT_TRUE(JSONParser::parse(text)) << "with the default token";
}

// The poll happens before a value starts, once pos has reached 1,048,576.
TEST(CancellationTest, FirstPollAtExactlyOneMebibyte)
{
    // The filler is interval - 5 bytes, which puts the comma at interval - 2 and the 0 one byte
    // below the limit.
    const std::string before = elementAt(interval - 1);
    ASSERT_EQ(before.find(",0]"), interval - 2);
    EXPECT_TRUE(JSONParser::parse(before, stoppedToken())) << "value starts at 1,048,575";

    auto atLimit = JSONParser::parse(elementAt(interval), stoppedToken());
    ASSERT_FALSE(atLimit) << "value starts at 1,048,576";
    EXPECT_TRUE(atLimit.error().isCancelled());
}

TEST(CancellationTest, OneHugeStringIsNeverInterrupted)
{
    const std::string huge = "\"" + std::string(3 * interval, 'x') + "\"";
    EXPECT_TRUE(JSONParser::parse(huge, stoppedToken())) << "root string";
    EXPECT_TRUE(JSONParser::parse("[" + huge + "]", stoppedToken()))
        << "closing brackets start no value";
    EXPECT_TRUE(JSONParser::parse("[" + huge + "   \n ]", stoppedToken()));

    // The 1 starts at byte 3 * interval + 4, so the limit was crossed inside the string.
    auto later = JSONParser::parse("[" + huge + ",1]", stoppedToken());
    ASSERT_FALSE(later);
    EXPECT_TRUE(later.error().isCancelled()) << "the element after it is polled";
}

// A stop seen by the pre-scan only costs the exact reservation: the tables then grow while the
// values all start before the first poll, and the tree is the same.
TEST(CancellationTest, StopDuringThePreScanStillBuildsTheSameTree)
{
    std::string nested = "{\"a\":[1,[2,3],{\"b\":[]}],\"c\":\"long enough text\"}";
    std::string text = "[" + nested;
    for (int i = 0; i < 2000; ++i)
        text += "," + nested;
    // Before this string come 1 + 47 + 2,000 * 48 bytes, so it starts at byte 96,049, far below
    // the limit, although its body runs past it.
    text += ",\"" + std::string(2 * interval, 'x') + "\"]";
    auto stopped = JSONParser::parse(text, stoppedToken());
    ASSERT_TRUE(stopped) << ::testing::PrintToString(stopped.error());
    const JSONTree unstopped = test::parseOK(text);
    EXPECT_EQ(stopped->nodeCount(), unstopped.nodeCount());
    EXPECT_TRUE(*stopped == unstopped);
    EXPECT_EQ(test::compact(*stopped), text);
}

TEST(CancellationTest, SyntaxErrorBeforeThePollWins)
{
    std::string text = "[1,]" + std::string(2 * interval, ' ');
    auto result = JSONParser::parse(text, stoppedToken());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (JSONParseError {"Valor inesperado", 3, 1, 4}));
}

TEST(CancellationTest, CancellationBeforeALaterSyntaxError)
{
    std::string text = numbers(2 * interval);
    // Values start all along the way to this byte, so the stopped parse gives up near the first
    // interval and does not reach it.
    text.back() = 'x'; // [0,0,…,0x
    auto result = JSONParser::parse(text, stoppedToken());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancelled());
    auto unstopped = JSONParser::parse(text);
    ASSERT_FALSE(unstopped);
    EXPECT_EQ(unstopped.error().message, messages::expectedCommaOrBracket);
}

} // namespace
} // namespace jsoncore

// check() gives the verdict parse() gives, without building the tree: the node count of the tree
// on success, the same error (message and position) otherwise, under the same limits and the
// same cancellation polls.
#include "ParserDetail.h"

#include <jsoncore/JSONParser.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::printable;
using test::repeat;
using namespace std::string_view_literals;

using Verdict = std::expected<std::int64_t, JSONParseError>;

// Renders a verdict for a failure message: a success as its node count, such as "valid, 3 nodes",
// and a failure through gtest's PrintToString, whose text depends on how JSONParseError can be
// printed.
std::string describe(const Verdict &verdict)
{
    return verdict ? "valid, " + std::to_string(*verdict) + " nodes"
                   : ::testing::PrintToString(verdict.error());
}

// Empty when the check's verdict is the parse's, else both.
std::string disagreement(
    const Verdict &checked, const std::expected<JSONTree, JSONParseError> &parsed)
{
    // Recasts the parse's result as a Verdict, with the tree reduced to its node count, so that
    // one == can compare the two. std::expected compares values when both sides hold one and
    // errors when both hold one; a value never equals an error.
    const Verdict expected
        = parsed ? Verdict(parsed->nodeCount()) : std::unexpected(parsed.error());
    // The callers expect an empty string, so agreement passes and a mismatch prints both verdicts
    // in the test's output.
    if (checked == expected)
        return {};
    return "check: " + describe(checked) + "; parse: " + describe(expected);
}

// The message parse() gives (empty: the text is valid) is part of each row, so that the table
// keeps covering the places it names.
struct Row
{
    // A view rather than a C string, so that a row can hold a NUL byte: "1 \0"sv is three bytes
    // long, where a conversion from a plain literal would stop after two.
    std::string_view text;
    std::string_view message;
    const char *reason;
};

// The raw literals hand their backslashes to the parser, the ordinary ones hand it the bytes
// themselves. One row splits its literal before the digit 1 because a hex escape takes in every
// hex digit that follows: "\xBF1" would be a single escape. Keep that split when changing the row.
const Row rows[] = {
    {"1", "", "a root number"},
    {" \t\r\n true \n", "", "a literal in whitespace"},
    {"null", "", "null"},
    {R"("")", "", "the empty string"},
    {"[]", "", "an empty array"},
    {"{ }", "", "an empty object with whitespace"},
    {R"({"a":[1,{"b":null,"c":[true,false]}],"d":"e","":{}})", "", "nested containers"},
    {R"([-0,0.5,1e9,-1.25E-3,12345678901234567890])", "", "numbers of every form"},
    {R"(["\"\\\/\b\f\n\r\t","\u00e9\u20AC\uD83D\uDE00"])", "", "every escape"},
    {R"({"a long key with an \n escape":"and a long value with one \t too"})", "",
        "escaped texts longer than inline"},
    {R"(["same \n long text","same \n long text"])", "", "a repeated escaped text"},
    {"\xEF\xBB\xBF{\"a\":1}", "", "a byte order mark"},
    {"\"\xFF\xC3\"", "", "ill-formed UTF-8 inside a string is the file's business"},
    {R"({"a":1,"a":2})", "", "duplicate keys"},

    {"", messages::expectedValue, "empty"},
    {"\xEF\xBB\xBF", messages::expectedValue, "a byte order mark alone"},
    {" \xEF\xBB\xBF"
     "1",
        messages::unexpectedValue, "a mark after whitespace"},
    {"\xFF", messages::unexpectedValue, "ill-formed UTF-8 outside a string"},
    {"[\n  1,\n  x\n]", messages::unexpectedValue, "on a later line"},
    {"[\"é😀\", x]", messages::unexpectedValue, "after characters of several bytes"},
    {"[1,]", messages::unexpectedValue, "a trailing comma"},
    {"nul", messages::unexpectedValue, "a cut literal"},
    {"-", messages::invalidNumber, "a minus alone"},
    {"[1.e5]", messages::invalidNumber, "a point before the exponent"},
    {R"({"n":-12.})", messages::invalidNumber, "a cut fraction"},
    {"1e+", messages::invalidNumber, "a cut exponent"},
    {"012", messages::trailingContent, "a leading zero"},
    {"{", messages::expectedKey, "an open brace alone"},
    {R"({"a":1,})", messages::expectedKey, "a trailing comma in an object"},
    {R"({"a" 1})", messages::expectedColon, "no colon"},
    {R"({"a":1 "b":2})", messages::expectedCommaOrBrace, "no comma between members"},
    {"[1 2]", messages::expectedCommaOrBracket, "no comma between elements"},
    {"[[1,[2]]", messages::unclosedArray, "an unclosed outer array"},
    {R"({"a":{"b":[]})", messages::unclosedObject, "an unclosed outer object"},
    {"[]]", messages::trailingContent, "a second closing bracket"},
    {"1 \0"sv, messages::trailingContent, "NUL after the value"},
    {R"(["a\n)", messages::unclosedString, "a string cut after an escape"},
    {R"({"abc)", messages::unclosedString, "a cut key"},
    {"[\"a\\n\x01\"]", messages::controlCharacter, "a control byte after an escape"},
    {"{\"k\x0b\":1}", messages::controlCharacter, "a control byte in a key"},
    {R"(["\x"])", messages::invalidEscape, "an unknown escape"},
    {R"({"\k":1})", messages::invalidEscape, "an unknown escape in a key"},
    {R"("\uD83D\u12")", messages::incompleteUnicodeEscape, "a cut second half of a pair"},
    {R"("\u12G4")", messages::invalidHexDigit, "a bad hex digit"},
    {R"("\uDE00")", messages::unpairedSurrogate, "a low surrogate alone"},
    {R"("ab\uD83D\n")", messages::unpairedSurrogate, "a high surrogate before another escape"},
    {R"(["ok","\uD800\uFFFF"])", messages::invalidSurrogate, "a high surrogate before no low one"},
};

TEST(ParserCheckTest, SameVerdictAsTheParse)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.text));
        const auto parsed = JSONParser::parse(row.text);
        // Pins the parse's own message before the comparison, since two functions that were wrong
        // in the same way would still agree. A mismatch ends the test at this row; a disagreement
        // below only records a failure and goes on.
        ASSERT_EQ(parsed ? "" : parsed.error().message, row.message);
        EXPECT_EQ(disagreement(JSONParser::check(row.text), parsed), "");
    }
}

// Every limit from nothing to more than enough, on the texts that reach each kind of value.
TEST(ParserCheckTest, SameVerdictUnderEveryLimit)
{
    // The first text mixes escapes, a key and a value of several words and nested containers; the
    // second has empty and nested arrays and numbers; the third ends after a comma, so the limits
    // are also tried on a text with a syntax error.
    const std::string_view texts[] = {
        R"({"esc":"\n\u00e9\ud83d\ude00 !","a":[1,{"bb":null}],"long key":"a long text"})",
        "[[[[]],[]],123456789,-1.5e10,true]",
        R"([1,2,)",
    };
    for (const std::string_view text : texts) {
        // Twenty slot counts times fourteen text sizes make 280 pairs of limits for each text.
        // Agreement is required for each pair, including those where the limits stop the parse.
        for (std::int64_t slots = 1; slots <= 20; ++slots) {
            for (std::uint64_t textBytes = 0; textBytes <= 13; ++textBytes) {
                SCOPED_TRACE(printable(text) + " with " + std::to_string(slots) + " slots and "
                    + std::to_string(textBytes) + " bytes of text");
                // The parse takes its text as a shared string, so a new copy is made for each
                // pair, while the check reads the view directly. Both must get the same limits and
                // the same empty second argument, or the comparison means nothing.
                const auto parsed = detail::parse(
                    std::make_shared<const std::string>(text), {}, slots, textBytes);
                EXPECT_EQ(disagreement(detail::check(text, {}, slots, textBytes), parsed), "");
            }
        }
    }
}

// A million levels on a small stack, valid and not: the check keeps its own stack.
TEST(ParserCheckTest, AnyDepth)
{
    constexpr std::size_t deep = 1'000'000;
    // The second text opens two containers per repetition, so half as many repetitions reach the
    // same million levels. The third puts a bad value at the deepest point, and the fourth ends
    // there without closing anything.
    const std::string texts[] = {
        repeat("[", deep) + repeat("]", deep),
        repeat(R"([{"a":)", deep / 2) + "null" + repeat("}]", deep / 2),
        repeat(R"({"a":)", deep) + "x",
        repeat("[", deep),
    };
    for (const std::string &text : texts) {
        // Only the first twelve characters go into the trace: the texts are megabytes long, the
        // third about five million bytes.
        SCOPED_TRACE(printable(text.substr(0, 12)));
        // The parse runs on the test's ordinary stack, outside the lambda. Only the check is held
        // to the small one.
        const auto parsed = JSONParser::parse(text);
        test::runWithSmallStack(
            [&] { EXPECT_EQ(disagreement(JSONParser::check(text), parsed), ""); });
    }
}

// Gives a token whose stop has already been requested, so a run that polls is cancelled at its
// first poll and the outcome does not depend on timing. A stop cannot be withdrawn, so all calls
// can share one source; asking again does nothing.
std::stop_token stoppedToken()
{
    static std::stop_source source;
    source.request_stop();
    return source.get_token();
}

// The check polls where the parse does: before a value, once 1,048,576 bytes are behind it.
TEST(ParserCheckTest, SameCancellationPolls)
{
    constexpr std::size_t interval = JSONParser::cancellationInterval;
    // One string of three intervals plus its quotes, with no value starting inside it.
    const std::string huge = "\"" + std::string(3 * interval, 'x') + "\"";
    // Builds an array whose second element, 0, starts exactly at the given offset: the bracket,
    // two quotes and the comma take four bytes, the x's the rest. For offset 6 the text is
    // ["xx",0] and the 0 is byte 6. An offset below 4 would wrap around.
    const auto elementAt
        = [](std::size_t offset) { return "[\"" + std::string(offset - 4, 'x') + "\",0]"; };
    struct Case
    {
        std::string text;
        bool cancelled;
        const char *reason;
    };
    // The first two cases differ by one byte and so fix the boundary. In the last one the error is
    // at byte 3, long before a poll is due, so it must be reported as a syntax error although the
    // token is stopped.
    const Case cases[] = {
        {elementAt(interval - 1), false, "a value starts just before the first poll"},
        {elementAt(interval), true, "a value starts at the first poll"},
        {"[" + repeat("0,", 2 * interval) + "0]", true, "many values"},
        {"[" + huge + "   \n ]", false, "a closing bracket starts no value"},
        {"[" + huge + ",1]", true, "the element after a huge string"},
        {"[1,]" + std::string(2 * interval, ' '), false, "a syntax error before the poll"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        const auto parsed = JSONParser::parse(c.text, stoppedToken());
        // Makes sure that the parse itself polls where the case says; otherwise a check and a
        // parse that both ignored the token would pass. The error is read only after !parsed has
        // held.
        ASSERT_EQ(!parsed && parsed.error().isCancelled(), c.cancelled);
        EXPECT_EQ(disagreement(JSONParser::check(c.text, stoppedToken()), parsed), "");
        // The same texts without a token: no stop is requested, so both calls must run to the
        // text's own verdict.
        EXPECT_EQ(disagreement(JSONParser::check(c.text), JSONParser::parse(c.text)), "")
            << "not stopped";
    }
}

} // namespace
} // namespace jsoncore

/*
 * Checks that a fault in a JSON text is reported at the right byte offset, line and column when
 * the text before it holds line breaks, multi-byte characters or characters made of several code
 * points. The first test runs the whole parser and compares the complete error. The second calls
 * the position helper directly, so it can try an offset without needing JSON that fails there. If
 * only the first test fails, suspect the offset the parser passes on rather than the counting.
 */
#include <jsoncore/JSONParseError.h>

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::printable;
using test::repeat;

struct PositionCase
{
    // Owns its bytes, because some rows are built by concatenation; a view would dangle once the
    // temporary string is destroyed.
    std::string input;
    std::string_view message;
    std::int64_t offset;
    std::int64_t line;
    std::int64_t column;
    const char *reason;
};

// Offsets are bytes; lines count line feeds; columns count user-perceived characters from the
// start of the line. Each row puts the fault after something that a byte or code point count
// would get wrong.
TEST(ParseErrorPositionTest, LineAndColumn)
{
    const PositionCase cases[] = {
        {"[1,\n2,\nx]", messages::unexpectedValue, 7, 3, 1, "line feeds"},
        {"[1,\r\n2,\r\nx]", messages::unexpectedValue, 9, 3, 1, "CR LF ends one line, not two"},
        {"[1,\r2,\rx]", messages::unexpectedValue, 7, 1, 8,
            "a carriage return alone starts no line"},
        {"[\n\n\n\n  x]", messages::unexpectedValue, 7, 5, 3, "blank lines"},
        {"[1,\n", messages::expectedValue, 4, 2, 1, "the end of input just after a line feed"},
        {"\n\n", messages::expectedValue, 2, 3, 1, "only line feeds"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", messages::expectedColon, 18, 3, 7, "a pretty document"},
        {"[\t\tx]", messages::unexpectedValue, 3, 1, 4, "a tab is one character"},
        {"[\n\t\"a\",\n\t\tx]", messages::unexpectedValue, 10, 3, 3, "tabs on a later line"},
        {"\"ab\ncd\"", messages::controlCharacter, 3, 1, 4,
            "an error at a line feed is on the line that the feed ends"},
        {"[\"\u00e9\", x]", messages::unexpectedValue, 7, 1, 7, "precomposed é: two bytes"},
        {"[\"e\u0301\", x]", messages::unexpectedValue, 8, 1, 7,
            "e + combining acute: three bytes, one character"},
        {"[\"e\u0301\u0323\u0307\", x]", messages::unexpectedValue, 12, 1, 7,
            "three combining marks on one letter"},
        {"[\"\u20ac\", x]", messages::unexpectedValue, 8, 1, 7, "three-byte character"},
        {"[\"\U0001F600\", x]", messages::unexpectedValue, 9, 1, 7, "emoji: four bytes"},
        {"[\"\U0001F468\u200D\U0001F469\u200D\U0001F467\", x]", messages::unexpectedValue, 23, 1, 7,
            "family emoji joined by ZWJ: eighteen bytes, one character"},
        {"[\"\U0001F1EA\U0001F1F8\", x]", messages::unexpectedValue, 13, 1, 7,
            "flag: two regional indicators"},
        {"[\"\U0001F44D\U0001F3FD\", x]", messages::unexpectedValue, 13, 1, 7,
            "emoji with a skin tone modifier"},
        {"[\"\u1100\u1161\u11A8\", x]", messages::unexpectedValue, 14, 1, 7,
            "Hangul syllable from three jamo"},
        {"[\"\u00e9\u00e9\u00e9\",\n\"\u00e9\", x]", messages::unexpectedValue, 17, 2, 6,
            "characters of earlier lines do not count"},
        {"\xEF\xBB\xBF[x]", messages::unexpectedValue, 4, 1, 3,
            "a byte order mark is one character on line 1"},
        {"\xEF\xBB\xBF\n[x]", messages::unexpectedValue, 5, 2, 2,
            "the mark does not shift later lines"},
        {"[\"\xFF\", x]", messages::unexpectedValue, 6, 1, 7,
            "an invalid byte counts as one replacement character"},
        {"[\"\u00e9\\u12G4\"]", messages::invalidHexDigit, 8, 1, 8,
            "digit error after a multi-byte character"},
        {"{\"\U0001F600\":1 2}", messages::expectedCommaOrBrace, 10, 1, 8, "emoji in a key"},
        {"\"\u00e9\u00e9\u00e9", messages::unclosedString, 0, 1, 1,
            "an error at the opening quote"},
        {"[" + repeat("\"\u00e9\",", 1000) + "x]", messages::unexpectedValue, 5001, 1, 4002,
            "a long line"},
        {repeat("\r\n", 1000) + "x", messages::unexpectedValue, 2000, 1001, 1,
            "many CR LF line ends"},
        {"[1," + repeat(" ", 100) + "\n" + repeat("\t", 5) + "\u00e9", messages::unexpectedValue,
            109, 2, 6, "indentation then a non-ASCII byte that cannot start a value"},
    };
    for (const PositionCase &c : cases) {
        // The cut keeps traces of the 1000-fold rows short. It counts bytes, so it may split a
        // character, which affects just the trace.
        SCOPED_TRACE(std::string(c.reason) + ": " + printable(c.input.substr(0, 80)));
        auto result = JSONParser::parse(c.input);
        // A failed ASSERT leaves the test, so error() is never read from a successful result, but
        // the remaining rows are then skipped.
        ASSERT_FALSE(result);
        // The outer parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ(
            result.error(), (JSONParseError {std::string(c.message), c.offset, c.line, c.column}));
    }
}

// The helper that every error goes through, on its own.
TEST(ParseErrorPositionTest, PositionOfAnyOffset)
{
    struct Row
    {
        std::string_view text;
        std::int64_t offset;
        std::int64_t line;
        std::int64_t column;
        const char *reason;
    };
    const Row rows[] = {
        {"", 0, 1, 1, "empty text"},
        {"abc", 3, 1, 4, "end of text"},
        {"a\nb", 1, 1, 2, "at the line feed"},
        {"a\nb", 2, 2, 1, "just after the line feed"},
        {"a\r\nb", 2, 1, 3, "between CR and LF: CR is one character"},
        {"e\u0301x", 3, 1, 2, "after the combining mark"},
        {"\U0001F600\U0001F600", 8, 1, 3, "after two emoji"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.text));
        JSONParseError error = JSONParseError::at(row.text, row.offset, "m");
        EXPECT_EQ(error, (JSONParseError {"m", row.offset, row.line, row.column}));
    }
}

} // namespace
} // namespace jsoncore

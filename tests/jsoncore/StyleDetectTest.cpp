/*
 * Checks how a style is guessed from the whitespace of a JSON text. Tables of text and expected
 * style go through one helper, which runs the detection and also requires that the result never
 * sorts keys. The first table covers the rules for lines and indentation, the second the byte
 * limit, with texts built so that the deciding byte falls just inside or just outside it.
 */
#include <jsoncore/JSONStyle.h>

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::printable;
using Indent = JSONStyle::Indent;

// Detection is expected to give one of these four styles, whatever the text looks like.
const JSONStyle compact = JSONStyle::compact();
const JSONStyle twoSpaces = JSONStyle::pretty(Indent::twoSpaces, false);
const JSONStyle fourSpaces = JSONStyle::pretty(Indent::fourSpaces, false);
const JSONStyle tab = JSONStyle::pretty(Indent::tab, false);

struct DetectCase
{
    // The text is owned because the limit cases build theirs at run time.
    std::string text;
    JSONStyle expected;
    const char *reason;
};

void expectDetected(std::span<const DetectCase> cases)
{
    for (const DetectCase &c : cases) {
        // Only the first 60 bytes go into the trace, as some texts are longer than 64 KiB.
        SCOPED_TRACE(std::string(c.reason) + ": " + printable(c.text.substr(0, 60)));
        const JSONStyle detected = JSONStyle::detect(c.text);
        EXPECT_EQ(detected, c.expected);
        EXPECT_FALSE(detected.sortKeys()) << "a detected style never sorts";
    }
}

TEST(StyleDetectTest, LeadingWhitespaceOfLaterLines)
{
    // The first line never counts, and blank lines are skipped. The first later line with
    // indentation decides: any tab gives tabs, exactly four spaces give four, and any other number
    // gives two. If later lines have content but no indentation, the answer is two spaces; if none
    // has content, compact. Carriage returns are not counted, so two spaces on each side of one
    // make four. One literal is split before the digit 1 because a hexadecimal escape would absorb
    // it.
    const DetectCase cases[] = {
        {"", compact, "nothing to look at"},
        {R"({"a":1})", compact, "one line"},
        {"{}\n", compact, "one line and a final line feed"},
        {"{\n    \"a\": 1\n}\n", fourSpaces, "four spaces"},
        {"{\n  \"a\": 1\n}\n", twoSpaces, "two spaces"},
        {"{\n \"a\": 1\n}", twoSpaces, "one space"},
        {"{\n   \"a\": 1\n}", twoSpaces, "three spaces"},
        {"{\n     \"a\": 1\n}", twoSpaces, "five spaces"},
        {"{\n      \"a\": 1\n}", twoSpaces, "six spaces"},
        {"{\n        \"a\": 1\n}", twoSpaces, "eight spaces"},
        {"{\n\t\"a\": 1\n}", tab, "a tab"},
        {"{\n\t  \"a\": 1\n}", tab, "a tab, then spaces"},
        {"{\n    \t\"a\": 1\n}", tab, "spaces, then a tab: any tab wins"},
        {"{\n\t\t\"a\": 1\n}", tab, "two tabs"},
        {"{\n}", twoSpaces, "an unindented second line"},
        {"[\n1,\n2\n]\n", twoSpaces, "only unindented lines"},
        {"x\ny", twoSpaces, "not even JSON"},
        {"    {\"a\":1}", compact, "an indented first line is never examined"},
        {"\t{\n}", twoSpaces, "first line tab ignored, unindented second line"},
        {"        [\n    1\n]", fourSpaces, "first line ignored, second decides"},
        {"\n    1", fourSpaces, "a text that starts with a line feed has an empty first line"},
        {"\n1", twoSpaces, "empty first line, then unindented"},
        {"{\n\n\n    \"a\": 1\n}", fourSpaces, "empty lines are ignored"},
        {"{\n   \n\t\n    \"a\": 1\n}", fourSpaces, "whitespace-only lines are ignored"},
        {"{\n  ", compact, "the text ends inside the only indentation"},
        {"{\n\n\n", compact, "only empty lines after the first"},
        {"[\n1,\n    2\n]", fourSpaces, "an indented line after an unindented one decides"},
        {"{\n    \"a\": {\n  \"b\": 1\n", fourSpaces, "the first indented line decides"},
        {"{\n\t\"a\": {\n    \"b\": 1\n", tab, "the first indented line decides, tab"},
        {"{\r\n    \"a\": 1\r\n}\r\n", fourSpaces, "CR LF line ends"},
        {"{\r\n}\r\n", twoSpaces, "CR LF, unindented"},
        {"{\n\r    \"a\": 1\n}", fourSpaces, "a carriage return in the indentation is passed over"},
        {"{\n  \r  \"a\": 1\n}", fourSpaces, "spaces on both sides of a carriage return"},
        {"{\n \r \"a\": 1\n}", twoSpaces, "two spaces around a carriage return"},
        {"{\r\n\r\n    \"a\": 1\r\n}", fourSpaces, "a line of only CR is ignored"},
        {"{\n\r\n", compact, "only a carriage return after the first line"},
        {"{\n\xEF\xBB\xBF"
         "1\n",
            twoSpaces, "a non-ASCII byte ends the indentation"},
        {"\xEF\xBB\xBF{\n    \"a\": 1\n}", fourSpaces, "a byte order mark on the first line"},
        {"{\n\x0b  \"a\"\n}", twoSpaces, "vertical tab is not indentation"},
    };
    expectDetected(cases);
}

// Detection reads at most 65,536 bytes, so the verdict can only depend on them.
TEST(StyleDetectTest, OnlyTheFirst64KiBAreRead)
{
    // The rows below are laid out for this exact limit, so the test stops here if it changes.
    ASSERT_EQ(JSONStyle::detectLimit, 65'536u);
    const std::size_t limit = 65'536;
    // A first line that ends with its line feed at `lineFeedAt`.
    auto firstLine
        = [](std::size_t lineFeedAt) { return "[" + std::string(lineFeedAt - 1, '0') + "\n"; };
    // The line feed's index is the helper's argument, which must be at least 1. With limit - 6 it
    // is at 65,530, the four spaces fill 65,531 to 65,534, and the 1 at 65,535 is still read. With
    // limit - 4 the three tabs reach the last byte read; indentation counts only once another byte
    // follows it, so the verdict is compact.
    const DetectCase cases[] = {
        {firstLine(70'000) + "    1\n]", compact, "the indented line starts after the limit"},
        {"[\n1,\n" + std::string(limit, '0') + ",\n    2\n]", twoSpaces,
            "unindented within the limit, indented only after it"},
        // The line after the feed at 65,531 is four spaces (65,532-65,535) and its first other
        // byte at 65,536, just out of reach.
        {firstLine(limit - 5) + "    1\n]", compact, "the deciding byte is the first one unread"},
        {firstLine(limit - 6) + "    1\n]", fourSpaces, "the deciding byte is the last one read"},
        {firstLine(limit - 4) + "\t\t\t1\n]", compact, "only three tabs are seen, then the end"},
        {firstLine(limit - 1) + "x", compact, "the line feed is the last byte read"},
        {firstLine(limit - 2) + "xyz", twoSpaces,
            "one byte of the second line is read: an unindented line"},
    };
    expectDetected(cases);
}

} // namespace
} // namespace jsoncore

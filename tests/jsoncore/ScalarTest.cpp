/*
 * Checks how scalar text is validated for a kind, which text a fresh node of a kind gets, and how
 * text is converted when a node changes kind. The cases are mostly tables of hand-written rows
 * whose reason goes into the failure trace. Two conversion tables run through one shared checker,
 * while the whitespace test builds its inputs around each space character. The last test crosses
 * all kinds in allKinds with a list of awkward texts and feeds the results back into the
 * validator, which ties conversion and validation together.
 */
#include <jsoncore/JSONScalar.h>

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using namespace std::string_view_literals;
using test::printable;

// Short names for the tables below. They make `string` a node kind within this namespace, so the
// standard type has to be written as std::string throughout.
constexpr NodeKind object = NodeKind::object;
constexpr NodeKind array = NodeKind::array;
constexpr NodeKind string = NodeKind::string;
constexpr NodeKind number = NodeKind::number;
constexpr NodeKind bool_ = NodeKind::bool_;
constexpr NodeKind null = NodeKind::null;

TEST(ScalarTest, IsValidNumber)
{
    struct Row
    {
        std::string_view text;
        bool valid;
        const char *reason;
    };
    // Rows with a NUL need the sv suffix: without it "1\0" would be measured as just "1" and count
    // as valid. The last literal is split because an octal escape takes up to three digits, so
    // "\01" would be one control character instead of a NUL and a 1.
    const Row rows[] = {
        {"0", true, "zero"},
        {"-0", true, "negative zero"},
        {"7", true, "one digit"},
        {"-12", true, "negative integer"},
        {"12345678901234567890123", true, "no range limit"},
        {"0.5", true, "fraction"},
        {"0.5e-3", true, "fraction and signed exponent"},
        {"1E9", true, "capital exponent"},
        {"1e+9", true, "plus in the exponent"},
        {"1e09", true, "exponent digits may start with zero"},
        {"-0.0E-0", true, "every part present"},
        {"", false, "empty"},
        {"-", false, "sign alone"},
        {" 1", false, "leading space"},
        {"1 ", false, "trailing space"},
        {"1\n", false, "trailing line feed"},
        {"01", false, "leading zero"},
        {"-01", false, "leading zero after the sign"},
        {"00", false, "two zeros"},
        {"1.", false, "trailing point"},
        {".5", false, "no integer part"},
        {"-.5", false, "no integer part after the sign"},
        {"+1", false, "leading plus"},
        {"1e", false, "exponent without digits"},
        {"1e+", false, "signed exponent without digits"},
        {"1.e5", false, "point without fraction digits"},
        {"1.5.5", false, "two points"},
        {"1e5e5", false, "two exponents"},
        {"--1", false, "two signs"},
        {"0x10", false, "hexadecimal"},
        {"1,5", false, "decimal comma"},
        {"1_000", false, "digit separator"},
        {"Infinity", false, "not a JSON literal"},
        {"NaN", false, "not a JSON literal"},
        {"\uff11", false, "full-width digit"},
        {"\u0661", false, "Arabic-Indic digit"},
        {"\u00a01", false, "no-break space before"},
        {"1\0"sv, false, "embedded NUL after the number"},
        {"\0"
         "1"sv,
            false, "embedded NUL before the number"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": \"" + printable(row.text) + "\"");
        EXPECT_EQ(JSONScalar::isValidNumber(row.text), row.valid);
        // The general check must agree with the number check for every row.
        EXPECT_EQ(JSONScalar::isValid(row.text, number), row.valid);
    }
}

TEST(ScalarTest, IsValidByKind)
{
    struct Row
    {
        std::string_view text;
        NodeKind kind;
        bool valid;
        const char *reason;
    };
    // Each kind has its own rule: a string accepts anything, a bool exactly the two lower-case
    // words, a null only the empty text, and a container nothing, not even the empty text. No
    // trimming or case folding happens here; that belongs to conversion.
    const Row rows[] = {
        {"", string, true, "the empty string"},
        {"any text at all", string, true, "free text"},
        {"line one\nline two\r\n", string, true, "line breaks"},
        {"\0"sv, string, true, "an embedded NUL"},
        {"null", string, true, "a literal's text is just text"},
        {" 1", string, true, "spaces are kept"},
        {"true", bool_, true, "lower-case true"},
        {"false", bool_, true, "lower-case false"},
        {"True", bool_, false, "capitalised"},
        {"TRUE", bool_, false, "upper case"},
        {" true", bool_, false, "leading space"},
        {"false\n", bool_, false, "trailing line feed"},
        {"tru", bool_, false, "prefix"},
        {"truee", bool_, false, "longer"},
        {"true\0"sv, bool_, false, "embedded NUL after"},
        {"1", bool_, false, "a number is not a bool"},
        {"", bool_, false, "empty"},
        {"", null, true, "a null's scalar is empty"},
        {"null", null, false, "the literal is not its scalar"},
        {" ", null, false, "a space"},
        {"\0"sv, null, false, "a NUL byte"},
        {"", object, false, "containers are not edited"},
        {"{}", object, false, "not even their JSON"},
        {"", array, false, "containers are not edited"},
        {"[]", array, false, "not even their JSON"},
        {"5", number, true, "a number"},
        {"five", number, false, "a word"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": \"" + printable(row.text) + "\" as "
            + std::string(displayName(row.kind)));
        EXPECT_EQ(JSONScalar::isValid(row.text, row.kind), row.valid);
    }
}

TEST(ScalarTest, DefaultScalars)
{
    struct Row
    {
        NodeKind kind;
        std::string_view text;
    };
    // Number and bool need a text of their own because the empty text is not valid for them.
    const Row rows[] = {
        {object, ""},
        {array, ""},
        {string, ""},
        {number, "0"},
        {bool_, "false"},
        {null, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(displayName(row.kind));
        EXPECT_EQ(JSONScalar::defaultScalar(row.kind), row.text);
        // Containers are left out because validation rejects their empty default, as the table by
        // kind shows.
        if (!isContainer(row.kind)) {
            EXPECT_TRUE(JSONScalar::isValid(JSONScalar::defaultScalar(row.kind), row.kind))
                << "a fresh node of the kind is valid";
        }
    }
}

// One conversion: the old text and its kind, the new kind, and the text that must come out.
struct ConvertRow
{
    std::string_view text;
    NodeKind from;
    NodeKind to;
    std::string_view expected;
    const char *reason;
};

// Taking a span lets the local table and the one at namespace scope share this loop whatever their
// lengths.
void checkConversions(std::span<const ConvertRow> rows)
{
    for (const ConvertRow &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": \"" + printable(row.text) + "\" from "
            + std::string(displayName(row.from)) + " to " + std::string(displayName(row.to)));
        // Both sides go through printable, so a failure shows control and other invisible
        // characters in readable form.
        EXPECT_EQ(
            printable(JSONScalar::convert(row.text, row.from, row.to)), printable(row.expected));
    }
}

TEST(ScalarTest, Convert)
{
    // The source kind matters as much as the text. "true" becomes 1 when it comes from a bool but
    // 0 when it comes from a string, and "1" as a string gives false while the number 2.5 gives
    // true. For a number target " 42 " is trimmed to 42, found valid and kept, whereas "4 2" is
    // still no number after trimming and falls back to 0.
    const ConvertRow rows[] = {
        // To number: the trimmed text when it is a number, else a fallback.
        {" 42 ", string, number, "42", "spaces around a number are trimmed"},
        {"\t-0.5e3\n", string, number, "-0.5e3", "tab and line feed trimmed, text kept as written"},
        {"abc", string, number, "0", "not a number"},
        {"4 2", string, number, "0", "space inside is not trimmed"},
        {"01", string, number, "0", "leading zero is not a number"},
        {"", string, number, "0", "empty"},
        {"1.50", string, number, "1.50", "no reformatting"},
        {"true", bool_, number, "1", "true counts as one"},
        {"false", bool_, number, "0", "false counts as zero"},
        {"true", string, number, "0", "only a bool converts by value"},
        {"12", number, number, "12", "a number stays as written"},
        {"", object, number, "0", "from an object"},
        {"", array, number, "0", "from an array"},
        {"", null, number, "0", "from null"},
        // To bool.
        {"  TRUE\n", string, bool_, "true", "trimmed and lower-cased"},
        {"True", string, bool_, "true", "capitalised"},
        {"tRuE", string, bool_, "true", "mixed case"},
        {"1", string, bool_, "false", "a string does not convert by value"},
        {"yes", string, bool_, "false", "no other words"},
        {"on", string, bool_, "false", "no other words"},
        {"FALSE", string, bool_, "false", "false stays false"},
        {"t r u e", string, bool_, "false", "inner spaces stay"},
        {"\uff34\uff32\uff35\uff25", string, bool_, "false",
            "full-width letters are not folded to ASCII"},
        {"TRUE\u0301", string, bool_, "false", "a combining mark after the word"},
        {"true", bool_, bool_, "true", "a bool stays"},
        {"false", bool_, bool_, "false", "a bool stays"},
        {"2.5", number, bool_, "true", "non-zero number"},
        {"0.0", number, bool_, "false", "zero with a fraction"},
        {"", null, bool_, "false", "from null"},
        {"", object, bool_, "false", "from an object"},
        // To string: the old text unchanged, except from containers and null.
        {"true", bool_, string, "true", "a bool's text"},
        {"12", number, string, "12", "a number's text"},
        {"-0.50E+3", number, string, "-0.50E+3", "as written"},
        {"  padded  ", string, string, "  padded  ", "not trimmed"},
        {"", null, string, "", "null gives the empty text"},
        {"", object, string, "", "not the object's JSON"},
        {"", array, string, "", "not the array's JSON"},
        // To null and to containers: always empty.
        {"text", string, null, "", "a string"},
        {"1", number, null, "", "a number"},
        {"true", bool_, null, "", "a bool"},
        {"", object, null, "", "an object"},
        {"text", string, array, "", "a string"},
        {"5", number, array, "", "a number"},
        {"", object, array, "", "an object"},
        {"true", bool_, object, "", "a bool"},
        {"", null, object, "", "null"},
        {"", array, object, "", "an array"},
    };
    checkConversions(rows);
}

// The White_Space property, not an ASCII list: every such code point is trimmed at both ends,
// and look-alikes without the property are not.
TEST(ScalarTest, ConvertTrimsWhiteSpaceProperty)
{
    struct Space
    {
        std::string_view text;
        const char *name;
    };
    // Many entries take two or three bytes in UTF-8, so trimming has to step over whole code
    // points, from the front as well as from the back.
    const Space spaces[] = {
        {"\t", "tab"},
        {"\n", "line feed"},
        {"\v", "line tabulation"},
        {"\f", "form feed"},
        {"\r", "carriage return"},
        {" ", "space"},
        {"\u0085", "next line"},
        {"\u00a0", "no-break space"},
        {"\u1680", "Ogham space mark"},
        {"\u2000", "en quad"},
        {"\u2003", "em space"},
        {"\u2009", "thin space"},
        {"\u200a", "hair space"},
        {"\u2028", "line separator"},
        {"\u2029", "paragraph separator"},
        {"\u202f", "narrow no-break space"},
        {"\u205f", "medium mathematical space"},
        {"\u3000", "ideographic space"},
    };
    for (const Space &space : spaces) {
        SCOPED_TRACE(space.name);
        const std::string w(space.text);
        EXPECT_EQ(JSONScalar::convert(w + "42" + w, string, number), "42");
        // Doubled spaces check that a whole run is removed and not just one character. The source
        // is a bool whose text is not a bool word, and its trimmed text still counts when it is a
        // number.
        EXPECT_EQ(JSONScalar::convert(w + w + "7" + w, bool_, number), "7");
        EXPECT_EQ(JSONScalar::convert(w + "TRUE" + w + w, string, bool_), "true");
        // The text is not the word true, so the result comes from the value 0.5, which can be read
        // only once the spaces are gone.
        EXPECT_EQ(JSONScalar::convert(w + "0.5" + w, number, bool_), "true");
        EXPECT_EQ(JSONScalar::convert(w + "4" + w + "2" + w, string, number), "0")
            << "only the ends are trimmed";
        EXPECT_EQ(JSONScalar::convert(w + "42" + w, string, string), w + "42" + w)
            << "a string is never trimmed";
    }

    // The NUL entry again needs the sv suffix, or its text would be empty and the checks below
    // would see a plain 42.
    const Space notSpaces[] = {
        {"\u200b", "zero width space"},
        {"\ufeff", "byte order mark"},
        {"\u180e", "Mongolian vowel separator"},
        {"\u2060", "word joiner"},
        {"\u00ad", "soft hyphen"},
        {"\0"sv, "NUL"},
    };
    for (const Space &space : notSpaces) {
        SCOPED_TRACE(space.name);
        const std::string w(space.text);
        // Each end is tested on its own. With the character on both sides at once, wrongly
        // trimming a single end would still leave an invalid number and give the expected 0.
        EXPECT_EQ(JSONScalar::convert(w + "42", string, number), "0");
        EXPECT_EQ(JSONScalar::convert("42" + w, string, number), "0");
        EXPECT_EQ(JSONScalar::convert(w + "true", string, bool_), "false");
        EXPECT_EQ(JSONScalar::convert("true" + w, string, bool_), "false");
    }
}

// A number converts to a bool by its double-precision value: zero, underflow to zero and
// negative zero are false; overflow and the smallest subnormals are not zero.
const ConvertRow numberToBool[] = {
    {"0", number, bool_, "false", "zero"},
    {"-0", number, bool_, "false", "negative zero"},
    {"0.000", number, bool_, "false", "zero with a fraction"},
    {"0e400", number, bool_, "false", "zero with a huge exponent"},
    {"-0.0E-10", number, bool_, "false", "negative zero with an exponent"},
    {"1e-400", number, bool_, "false", "underflows to zero"},
    {"-1e-400", number, bool_, "false", "underflows to negative zero"},
    {"2e-324", number, bool_, "false", "below half the smallest subnormal"},
    {"2.48e-324", number, bool_, "true", "just above half the smallest subnormal"},
    {"3e-324", number, bool_, "true", "rounds up to the smallest subnormal"},
    {"4.9e-324", number, bool_, "true", "the smallest subnormal"},
    {"1e-310", number, bool_, "true", "subnormal"},
    {"2.2250738585072014e-308", number, bool_, "true", "the smallest normal"},
    {"1e400", number, bool_, "true", "overflows to infinity"},
    {"-1e400", number, bool_, "true", "overflows to minus infinity"},
    {"1.7976931348623157e308", number, bool_, "true", "the largest double"},
    {"0.5", number, bool_, "true", "a fraction below one"},
    {"1.5", number, bool_, "true", "a fraction above one"},
    {"-2", number, bool_, "true", "negative"},
    {"1000e-402", number, bool_, "false", "mantissa and exponent together underflow"},
    {"0.0001e400", number, bool_, "true", "mantissa and exponent together fit"},
    {"123456789012345678901234567890", number, bool_, "true", "more digits than a double holds"},
    {" 0 ", number, bool_, "false", "trimmed zero"},
    {"\u00a02\u3000", number, bool_, "true", "trimmed two"},
    {"1,5", number, bool_, "false", "a decimal comma stops the reading: not the whole text"},
    {"12abc", number, bool_, "false", "trailing letters: not the whole text"},
    {"", number, bool_, "false", "empty"},
    {"TRUE", number, bool_, "true", "the word wins before the value"},
};

// The smallest positive double is about 4.94e-324, and values below half of it, about 2.47e-324,
// round to zero: 2e-324 is therefore false and 2.48e-324 true. 1000e-402 equals 1e-399 and
// vanishes as well. The whole trimmed text must be a number, so "12abc" is false although it
// starts with one, and the word true is recognised even when the source kind is number.
TEST(ScalarTest, NumberToBoolByValue)
{
    checkConversions(numberToBool);
}

// Every conversion result is a valid scalar of its new kind, whatever the old text and kind.
TEST(ScalarTest, ConvertAlwaysGivesAValidScalar)
{
    // Many of these are not valid for the kind they are said to come from, such as "abc" as a
    // number or "0" as a null. Conversion must cope with such pairs too.
    const std::string_view texts[] = {"", " ", "0", "-0", "1e400", "true", "false", " TRUE ",
        "null", "abc", "01", "+1", "1.", "\u00a0", "\u3000true", "x\ny", "\0"sv};
    for (NodeKind from : allKinds)
        for (NodeKind to : allKinds)
            for (std::string_view text : texts) {
                SCOPED_TRACE("\"" + printable(text) + "\" from " + std::string(displayName(from))
                    + " to " + std::string(displayName(to)));
                const std::string out = JSONScalar::convert(text, from, to);
                if (isContainer(to) || to == null) {
                    // Containers and null are checked apart from the rest: their only possible
                    // text is empty, and a container would fail validation even with that.
                    EXPECT_EQ(out, "");
                } else {
                    EXPECT_TRUE(JSONScalar::isValid(out, to)) << printable(out);
                }
                // Validity says nothing about a string target, since any text is a valid string,
                // so the exact result is checked here. Text said to come from a container or a
                // null is dropped even if it is not empty: "abc" from null gives "". From the
                // other kinds it is kept byte for byte, so " TRUE " keeps its spaces and the NUL
                // text its one byte.
                if (to == string) {
                    EXPECT_EQ(out, isContainer(from) || from == null ? "" : std::string(text));
                }
            }
}

} // namespace
} // namespace jsoncore

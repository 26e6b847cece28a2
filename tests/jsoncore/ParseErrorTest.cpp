/*
 * Checks which error the parser reports for malformed input, down to the message, byte offset,
 * line and column. Tables of cases go through expectErrors(), which runs both JSONParser::parse()
 * and JSONParser::check() on an input and requires the same error from the two. The remaining
 * tests look at the error type itself: equality, the text shown to the user, the special value for
 * a cancelled run and the exact Spanish wording. The tables compare against the message constants,
 * so only the last test notices a change in their wording.
 */
#include <jsoncore/JSONParseError.h>

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::printable;
using namespace std::string_view_literals;

// One malformed input with the single error expected for it. The fields from message to column are
// in the order in which JSONParseError takes them.
struct ErrorCase
{
    // Input containing a NUL needs the sv suffix, because a plain literal converts to a view that
    // ends at the first NUL. "\0"sv is one byte long and gives an unexpected value; "\0" would be
    // an empty input and give a missing value instead.
    std::string_view input;
    std::string_view message;
    // Counted in bytes from 0. It may equal the input length when the fault is the end of input:
    // "[1" is two bytes long and reports offset 2.
    std::int64_t offset;
    std::int64_t line;
    // Counted from 1 and in characters, not bytes, so it is not simply the offset plus one once a
    // multi-byte character comes before the fault. After a byte order mark, offset 3 is column 2.
    std::int64_t column;
    // Only printed when the case fails.
    const char *reason;
};

// The fatal assertions return from this helper, so an input that is wrongly accepted also ends the
// run of the cases after it. A wrong message or position is a non-fatal failure and the loop goes
// on.
void expectErrors(std::span<const ErrorCase> cases)
{
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(std::string(c.reason) + ": " + printable(c.input));
        auto result = JSONParser::parse(c.input);
        // The message is evaluated only when the assertion fails, which is when the result does
        // hold a tree, so the dereference is valid there.
        ASSERT_FALSE(result) << "accepted; compact form " << test::compact(*result);
        // The view is copied into a string because the error owns its message.
        const JSONParseError expected {std::string(c.message), c.offset, c.line, c.column};
        EXPECT_EQ(result.error(), expected);
        // A syntax error must not look like a cancelled run to a caller that asks.
        EXPECT_FALSE(result.error().isCancelled());
        // check() has to give the same verdict as parse(), with the same message and position, so
        // that the two can be used interchangeably for reporting.
        auto checked = JSONParser::check(c.input);
        ASSERT_FALSE(checked) << "check() accepted it";
        // The added text tells this failure apart from the same comparison made for parse().
        EXPECT_EQ(checked.error(), expected) << "check()";
    }
}

// Single-line ASCII inputs: the column is the offset plus one. Positions that need counting are
// in ParseErrorPositionTest.
const ErrorCase grammarCases[] = {
    // Se esperaba un valor: the input ends where a value must start.
    {"", messages::expectedValue, 0, 1, 1, "empty input"},
    {"   ", messages::expectedValue, 3, 1, 4, "only whitespace"},
    {"[", messages::expectedValue, 1, 1, 2, "after ["},
    {"[1,", messages::expectedValue, 3, 1, 4, "after a comma in an array"},
    {"[1, ", messages::expectedValue, 4, 1, 5, "whitespace after the comma"},
    {R"({"a":)", messages::expectedValue, 5, 1, 6, "after a colon"},
    {R"({"a": )", messages::expectedValue, 6, 1, 7, "whitespace after the colon"},

    // Valor inesperado: a byte that cannot start a value, or a literal that does not match.
    {"[1,]", messages::unexpectedValue, 3, 1, 4, "trailing comma in an array"},
    {"[,1]", messages::unexpectedValue, 1, 1, 2, "leading comma"},
    {"[1,,2]", messages::unexpectedValue, 3, 1, 4, "double comma"},
    {R"({"a":})", messages::unexpectedValue, 5, 1, 6, "} where the value must start"},
    {"]", messages::unexpectedValue, 0, 1, 1, "closing bracket first"},
    {"}", messages::unexpectedValue, 0, 1, 1, "closing brace first"},
    {"x", messages::unexpectedValue, 0, 1, 1, "a letter"},
    {"'a'", messages::unexpectedValue, 0, 1, 1, "single quotes"},
    {"+1", messages::unexpectedValue, 0, 1, 1, "leading plus"},
    {".5", messages::unexpectedValue, 0, 1, 1, "leading point"},
    {"NaN", messages::unexpectedValue, 0, 1, 1, "NaN"},
    {"Infinity", messages::unexpectedValue, 0, 1, 1, "Infinity"},
    {"nul", messages::unexpectedValue, 0, 1, 1, "input ends inside null"},
    {"tru", messages::unexpectedValue, 0, 1, 1, "input ends inside true"},
    {"fals", messages::unexpectedValue, 0, 1, 1, "input ends inside false"},
    {"True", messages::unexpectedValue, 0, 1, 1, "upper-case literal"},
    {"NULL", messages::unexpectedValue, 0, 1, 1, "upper-case null"},
    {"nulL", messages::unexpectedValue, 0, 1, 1, "mismatch in the last byte"},
    {"fAlse", messages::unexpectedValue, 0, 1, 1, "mismatch in the middle"},
    {"[tru]", messages::unexpectedValue, 1, 1, 2, "reported at the literal's first byte"},
    {"[1,nul", messages::unexpectedValue, 3, 1, 4, "literal cut by the end of input"},
    {"/*c*/1", messages::unexpectedValue, 0, 1, 1, "comments are not JSON"},
    {"[1,//c\n2]", messages::unexpectedValue, 3, 1, 4, "line comments neither"},
    {"\xEF\xBB", messages::unexpectedValue, 0, 1, 1, "two bytes of a mark are no mark"},
    {" \xEF\xBB\xBF"
     "1",
        messages::unexpectedValue, 1, 1, 2, "a mark after whitespace"},
    {"[\xEF\xBB\xBF"
     "1]",
        messages::unexpectedValue, 1, 1, 2, "a mark inside the document"},
    {"\x01", messages::unexpectedValue, 0, 1, 1, "control byte outside a string"},
    {"\0"sv, messages::unexpectedValue, 0, 1, 1, "NUL outside a string"},
    {"[\xC3\xA9]", messages::unexpectedValue, 1, 1, 2, "non-ASCII outside a string"},

    // Número inválido: reported at the number's first byte.
    {"-", messages::invalidNumber, 0, 1, 1, "minus alone"},
    {"-a", messages::invalidNumber, 0, 1, 1, "minus before a letter"},
    {"-.5", messages::invalidNumber, 0, 1, 1, "minus before a point"},
    {"-Infinity", messages::invalidNumber, 0, 1, 1, "negative infinity"},
    {"1.", messages::invalidNumber, 0, 1, 1, "point without digits"},
    {"1.e5", messages::invalidNumber, 0, 1, 1, "point directly before the exponent"},
    {"1e", messages::invalidNumber, 0, 1, 1, "exponent without digits"},
    {"1e+", messages::invalidNumber, 0, 1, 1, "exponent sign without digits"},
    {"1E-x", messages::invalidNumber, 0, 1, 1, "exponent sign before a letter"},
    {"12.5e", messages::invalidNumber, 0, 1, 1, "fraction, then an empty exponent"},
    {"[1,-]", messages::invalidNumber, 3, 1, 4, "inside an array"},
    {R"({"n":-12.})", messages::invalidNumber, 5, 1, 6, "as a member value"},

    // A leading zero ends the integer part; the byte after a value is the next step's business.
    {"012", messages::trailingContent, 1, 1, 2, "leading zero"},
    {"-012", messages::trailingContent, 2, 1, 3, "negative leading zero"},
    {"00", messages::trailingContent, 1, 1, 2, "double zero"},
    {"0x10", messages::trailingContent, 1, 1, 2, "hexadecimal"},
    {"1.5.2", messages::trailingContent, 3, 1, 4, "second point"},
    {"[012]", messages::expectedCommaOrBracket, 2, 1, 3, "leading zero in an array"},
    {"nullx", messages::trailingContent, 4, 1, 5, "byte after a literal"},
    {"truex", messages::trailingContent, 4, 1, 5, "byte after true"},
    {"[truex]", messages::expectedCommaOrBracket, 5, 1, 6, "byte after a literal in an array"},

    // Se esperaba una clave entre comillas.
    {"{", messages::expectedKey, 1, 1, 2, "input ends after {"},
    {"{ ", messages::expectedKey, 2, 1, 3, "input ends after { and whitespace"},
    {R"({"a":1,})", messages::expectedKey, 7, 1, 8, "trailing comma in an object"},
    {R"({"a":1,)", messages::expectedKey, 7, 1, 8, "input ends after a comma"},
    {"{a:1}", messages::expectedKey, 1, 1, 2, "unquoted key"},
    {"{'a':1}", messages::expectedKey, 1, 1, 2, "single-quoted key"},
    {"{1:1}", messages::expectedKey, 1, 1, 2, "number as key"},
    {"{,}", messages::expectedKey, 1, 1, 2, "comma first"},
    {R"({"a":1, ,"b":2})", messages::expectedKey, 8, 1, 9, "double comma in an object"},

    // Se esperaba ':' después de la clave.
    {R"({"a"})", messages::expectedColon, 4, 1, 5, "key without a value"},
    {R"({"a")", messages::expectedColon, 4, 1, 5, "input ends after the key"},
    {R"({"a"  )", messages::expectedColon, 6, 1, 7, "input ends after whitespace"},
    {R"({"a" 1})", messages::expectedColon, 5, 1, 6, "value without a colon"},
    {R"({"a",1})", messages::expectedColon, 4, 1, 5, "comma instead of a colon"},
    {R"({"a"=1})", messages::expectedColon, 4, 1, 5, "equals sign"},

    // Se esperaba ',' o '}' / ',' o ']'.
    {R"({"a":1 "b":2})", messages::expectedCommaOrBrace, 7, 1, 8, "missing comma"},
    {R"({"a":1])", messages::expectedCommaOrBrace, 6, 1, 7, "wrong bracket"},
    {R"({"a":1:)", messages::expectedCommaOrBrace, 6, 1, 7, "second colon"},
    {R"({"a":{}x})", messages::expectedCommaOrBrace, 7, 1, 8, "after an empty object"},
    {"[1 2]", messages::expectedCommaOrBracket, 3, 1, 4, "missing comma"},
    {"[1}", messages::expectedCommaOrBracket, 2, 1, 3, "wrong brace"},
    {"[1:2]", messages::expectedCommaOrBracket, 2, 1, 3, "colon in an array"},
    {R"(["a" "b"])", messages::expectedCommaOrBracket, 5, 1, 6, "after a string"},
    {"[[]{}]", messages::expectedCommaOrBracket, 3, 1, 4, "after an empty array"},

    // Falta '}' / ']': the input ends after a member or an element.
    {R"({"a":1)", messages::unclosedObject, 6, 1, 7, "object"},
    {R"({"a":1 )", messages::unclosedObject, 7, 1, 8, "object, then whitespace"},
    {R"({"a":[1])", messages::unclosedObject, 8, 1, 9, "inner array closed, object not"},
    {R"({"a":{})", messages::unclosedObject, 7, 1, 8, "after an empty object"},
    {"[1", messages::unclosedArray, 2, 1, 3, "array"},
    {"[1 ", messages::unclosedArray, 3, 1, 4, "array, then whitespace"},
    {"[[1]", messages::unclosedArray, 4, 1, 5, "outer array"},
    {"[{}", messages::unclosedArray, 3, 1, 4, "after an empty object"},
    {R"(["a")", messages::unclosedArray, 4, 1, 5, "after a string"},
    {"[true", messages::unclosedArray, 5, 1, 6, "after a literal"},
    {"[-1.5", messages::unclosedArray, 5, 1, 6, "after a number"},

    // Contenido inesperado después del valor raíz.
    {"1 2", messages::trailingContent, 2, 1, 3, "second value"},
    {"{}}", messages::trailingContent, 2, 1, 3, "extra brace"},
    {"[]]", messages::trailingContent, 2, 1, 3, "extra bracket"},
    {"[],", messages::trailingContent, 2, 1, 3, "comma after the root"},
    {R"("a" "b")", messages::trailingContent, 4, 1, 5, "second string"},
    {"1\xEF\xBB\xBF", messages::trailingContent, 1, 1, 2, "a mark after the value"},
    {"0 \0"sv, messages::trailingContent, 2, 1, 3, "NUL after the value"},
};

const ErrorCase stringCases[] = {
    // Texto sin cerrar: at the opening quotation mark.
    {R"("abc)", messages::unclosedString, 0, 1, 1, "fast path reaches the end"},
    {R"("ab\)", messages::unclosedString, 0, 1, 1, "a final backslash"},
    {R"("a\n)", messages::unclosedString, 0, 1, 1, "slow path reaches the end"},
    {R"("\u0041)", messages::unclosedString, 0, 1, 1, "after a \\u escape"},
    {"\"", messages::unclosedString, 0, 1, 1, "a lone quotation mark"},
    {R"(["ok","abc)", messages::unclosedString, 6, 1, 7, "inside an array"},
    {R"({"abc)", messages::unclosedString, 1, 1, 2, "an unclosed key"},
    {R"({"a":"b)", messages::unclosedString, 5, 1, 6, "an unclosed member value"},

    // Carácter de control sin escapar dentro de un texto: at that byte.
    {"\"a\tb\"", messages::controlCharacter, 2, 1, 3, "tab"},
    {"\"\x01\"", messages::controlCharacter, 1, 1, 2, "0x01"},
    {"\"\x1f\"", messages::controlCharacter, 1, 1, 2, "0x1F, the last control byte"},
    {"\"\0\""sv, messages::controlCharacter, 1, 1, 2, "NUL"},
    {"\"abc\\n\x02\"", messages::controlCharacter, 6, 1, 7, "after an escape: slow path"},
    {"{\"k\x0b\":1}", messages::controlCharacter, 3, 1, 4, "inside a key"},
    {"\"a\nb\"", messages::controlCharacter, 2, 1, 3, "line feed: still on line 1"},
    {"\"a\rb\"", messages::controlCharacter, 2, 1, 3, "carriage return"},

    // Secuencia de escape inválida: at the backslash.
    {R"("\x")", messages::invalidEscape, 1, 1, 2, "\\x"},
    {R"("\U0041")", messages::invalidEscape, 1, 1, 2, "upper-case U"},
    {R"("ab\'")", messages::invalidEscape, 3, 1, 4, "escaped single quote"},
    {R"("\0")", messages::invalidEscape, 1, 1, 2, "octal-style escape"},
    {R"("\ ")", messages::invalidEscape, 1, 1, 2, "backslash space"},
    {R"("\a")", messages::invalidEscape, 1, 1, 2, "\\a"},
    {R"("\n\N")", messages::invalidEscape, 3, 1, 4, "after a valid escape"},
    {R"({"\k":1})", messages::invalidEscape, 2, 1, 3, "inside a key"},

    // Escape \u incompleto: fewer than four bytes remain in the whole input after the u.
    {R"("\u12")", messages::incompleteUnicodeEscape, 3, 1, 4, "three bytes remain"},
    {R"("\u)", messages::incompleteUnicodeEscape, 3, 1, 4, "nothing remains"},
    {R"("\u0)", messages::incompleteUnicodeEscape, 3, 1, 4, "one digit, then the end"},
    {R"("\uD83D\u12")", messages::incompleteUnicodeEscape, 9, 1, 10, "second escape of a pair"},

    // Dígito hexadecimal inválido en escape \u: at that byte.
    {R"("\u12G4")", messages::invalidHexDigit, 5, 1, 6, "G"},
    {R"("\u123")", messages::invalidHexDigit, 6, 1, 7,
        "enough bytes remain, so the closing quote is the bad digit"},
    {R"("\u12")"
     "   ",
        messages::invalidHexDigit, 5, 1, 6, "the rest of the document counts, not only the string"},
    {R"("\ug000")", messages::invalidHexDigit, 3, 1, 4, "first digit"},
    {R"("\u 123")", messages::invalidHexDigit, 3, 1, 4, "space"},
    {R"("\u00é")", messages::invalidHexDigit, 5, 1, 6, "first byte of a two-byte character"},
    {R"("\uD83D\uZZZZ")", messages::invalidHexDigit, 9, 1, 10, "in the second escape of a pair"},
    {R"("\uD83D\uDE0g")", messages::invalidHexDigit, 12, 1, 13, "last digit of the pair"},

    // Surrogate UTF-16 sin pareja: at the backslash of the escape.
    {R"("\uDE00")", messages::unpairedSurrogate, 1, 1, 2, "low surrogate alone"},
    {R"("\uDC00\uD800")", messages::unpairedSurrogate, 1, 1, 2, "pair in the wrong order"},
    {R"("\udfff")", messages::unpairedSurrogate, 1, 1, 2, "largest low surrogate"},
    {R"("\uD83Dx")", messages::unpairedSurrogate, 1, 1, 2, "high surrogate, then a letter"},
    {R"("\uD83D")", messages::unpairedSurrogate, 1, 1, 2, "high surrogate, then the quote"},
    {R"("\uD83D)", messages::unpairedSurrogate, 1, 1, 2, "high surrogate, then the end"},
    {R"("\uD83D\)", messages::unpairedSurrogate, 1, 1, 2, "only a backslash follows"},
    {R"("\uD83D\n")", messages::unpairedSurrogate, 1, 1, 2, "another escape follows"},
    {R"("ab\uDBFF")", messages::unpairedSurrogate, 3, 1, 4, "after other bytes"},

    // Surrogate UTF-16 inválido: at the backslash of the first escape.
    {R"("\uD83D\u0041")", messages::invalidSurrogate, 1, 1, 2, "high, then ASCII"},
    {R"("\uD83D\uD83D")", messages::invalidSurrogate, 1, 1, 2, "high, then high"},
    {R"("\uDBFF\uE000")", messages::invalidSurrogate, 1, 1, 2, "just above the low range"},
    {R"("\uD800\uDBFF")", messages::invalidSurrogate, 1, 1, 2, "just below the low range"},
    {R"(["ok","\uD800\uFFFF"])", messages::invalidSurrogate, 7, 1, 8, "in a later element"},
};

// The same place gives different messages for an input that ends and for a wrong byte. "[1," ends
// at offset 3, where a value is expected, while "[1,]" has an unexpected value at offset 3.
// Likewise "[1" is an unclosed array at offset 2, while "[1 2]" lacks a comma at offset 3. A
// trailing comma in an object is reported as a missing key, because a key has to follow the comma.
TEST(ParseErrorTest, Grammar)
{
    // Literals and numbers are reported at their first byte, not where the mismatch is: "[tru]"
    // gives offset 1. If the literal is complete, the next byte is at fault instead, so "truex"
    // gives offset 4.
    expectErrors(grammarCases);
}

TEST(ParseErrorTest, Strings)
{
    expectErrors(stringCases);
}

// A mark at the very start is skipped, so what follows it is judged as if it began the document.
// With two spaces after it the input ends at offset 3 + 2 = 5, while the column is 1 + 1 + 2 = 4.
// In the grammar table the same three bytes are refused after whitespace, inside an array and
// after the root value.
TEST(ParseErrorTest, ByteOrderMarkAlone)
{
    // The mark occupies bytes 0 to 2 and counts as one character on line 1.
    expectErrors(std::array {
        ErrorCase {"\xEF\xBB\xBF", messages::expectedValue, 3, 1, 2, "mark alone"},
        ErrorCase {"\xEF\xBB\xBF  ", messages::expectedValue, 5, 1, 4, "mark and whitespace"},
        ErrorCase {"\xEF\xBB\xBF"
                   "]",
            messages::unexpectedValue, 3, 1, 2, "mark, then ]"},
    });
}

// Parsing stops at the first fault, so the order of the checks is part of the result. In the first
// input the second comma is at offset 3, before the bad escape; in the second the backslash at
// offset 2 comes before the double comma. The temporary array lives until the call returns, which
// is long enough for the span that refers to it.
TEST(ParseErrorTest, FirstErrorWins)
{
    // Each input holds several faults; only the first in reading order is reported.
    expectErrors(std::array {
        ErrorCase {R"([1,,"\x")", messages::unexpectedValue, 3, 1, 4, "comma before escape"},
        ErrorCase {R"(["\x",,)", messages::invalidEscape, 2, 1, 3, "escape before comma"},
        ErrorCase {R"({"a" 1,})", messages::expectedColon, 5, 1, 6, "colon before comma"},
    });
}

// The table tests rest on this operator: a field it ignored would go unchecked in every case
// above.
TEST(ParseErrorTest, EqualityComparesAllFields)
{
    const JSONParseError base {"Valor inesperado", 3, 1, 4};
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(base, (JSONParseError {"Valor inesperado", 3, 1, 4}));
    // From here on one field differs at a time, in the order message, offset, line and column, so
    // a failing line names the field that is not compared.
    EXPECT_NE(base, (JSONParseError {"Número inválido", 3, 1, 4}));
    EXPECT_NE(base, (JSONParseError {"Valor inesperado", 2, 1, 4}));
    EXPECT_NE(base, (JSONParseError {"Valor inesperado", 3, 2, 4}));
    EXPECT_NE(base, (JSONParseError {"Valor inesperado", 3, 1, 5}));
}

// The description holds the line, the column and the message. The byte offset is left out, as the
// value 40 in the first check shows.
TEST(ParseErrorTest, ErrorDescription)
{
    EXPECT_EQ((JSONParseError {"Se esperaba ',' o '}'", 40, 3, 14}).errorDescription(),
        "Línea 3, columna 14: Se esperaba ',' o '}'");
    // A real parse shows that the parser's own positions reach the text: the bracket at offset 3
    // is column 4.
    auto result = JSONParser::parse("[1,]");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().errorDescription(), "Línea 1, columna 4: Valor inesperado");
    // The line number is above 4294967295, so it would be cut if it went through a 32-bit integer,
    // and its digits must come out without grouping.
    EXPECT_EQ((JSONParseError {"x", 0, 123456789012, 1}).errorDescription(),
        "Línea 123456789012, columna 1: x");
}

// Cancellation travels as an ordinary error value, so callers need a sure way to tell it from a
// syntax error. Real positions have line and column of at least 1, which leaves the zeros free as
// a mark.
TEST(ParseErrorTest, CancelledConstant)
{
    const JSONParseError cancelled = JSONParseError::cancelled();
    EXPECT_EQ(cancelled, (JSONParseError {"Validación cancelada", 0, 0, 0}));
    // The literal above and the constant have to agree, as the wording is checked in both forms.
    EXPECT_EQ(cancelled.message, messages::cancelled);
    EXPECT_TRUE(cancelled.isCancelled());
    // The zeros mark it: the same message at a real position is not a cancellation.
    EXPECT_FALSE((JSONParseError {"Validación cancelada", 0, 1, 1}).isCancelled());
    // Zeros alone are not enough either: both the message and the position have to match.
    EXPECT_FALSE((JSONParseError {"Valor inesperado", 0, 0, 0}).isCancelled());
}

// The literals are repeated here on purpose. The case tables use the constants on the expected
// side, so a changed text would change both sides there and still pass. A new message needs its
// own row, since nothing here counts the constants.
TEST(ParseErrorTest, MessagesAreTheSpanishTexts)
{
    // The constants are what the user reads; a typo here is a visible bug.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {messages::expectedValue, "Se esperaba un valor"},
        {messages::unexpectedValue, "Valor inesperado"},
        {messages::invalidNumber, "Número inválido"},
        {messages::expectedKey, "Se esperaba una clave entre comillas"},
        {messages::expectedColon, "Se esperaba ':' después de la clave"},
        {messages::expectedCommaOrBrace, "Se esperaba ',' o '}'"},
        {messages::expectedCommaOrBracket, "Se esperaba ',' o ']'"},
        {messages::unclosedObject, "Falta '}' para cerrar el objeto"},
        {messages::unclosedArray, "Falta ']' para cerrar el arreglo"},
        {messages::trailingContent, "Contenido inesperado después del valor raíz"},
        {messages::unclosedString, "Texto sin cerrar"},
        {messages::controlCharacter, "Carácter de control sin escapar dentro de un texto"},
        {messages::invalidEscape, "Secuencia de escape inválida"},
        {messages::incompleteUnicodeEscape, R"(Escape \u incompleto)"},
        {messages::invalidHexDigit, R"(Dígito hexadecimal inválido en escape \u)"},
        {messages::unpairedSurrogate, "Surrogate UTF-16 sin pareja"},
        {messages::invalidSurrogate, "Surrogate UTF-16 inválido"},
        {messages::cancelled, "Validación cancelada"},
        {messages::notUTF8, "El archivo no está codificado en UTF-8"},
    };
    // Each pair is copied, which is cheap because it holds two views and no text.
    for (auto [constant, text] : rows)
        EXPECT_EQ(constant, text);
}

} // namespace
} // namespace jsoncore

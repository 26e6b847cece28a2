/*
 * Checks that bytes are accepted as a document only when they are strict UTF-8, and that a refusal
 * says where the first fault is. The encoding is checked before JSON validity counts: malformed
 * bytes give no content at all, while well-formed bytes that are not JSON open with a parse error.
 * Most refusals are tried with the parse done at once and put off, because both ways must give the
 * same verdict. Offsets count bytes from 0, while lines and columns count from 1 and a column is
 * one user-perceived character.
 */
#include <jsoncore/JSONContent.h>

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::printable;
using namespace std::string_literals;

// The refusal of bytes that are not UTF-8 at `offset`, on line 1.
JSONParseError notUTF8(std::int64_t offset, std::int64_t column)
{
    return {"El archivo no está codificado en UTF-8", offset, 1, column};
}

// Strict UTF-8: no repair, no other encoding tried. The error names the first byte of the first
// ill-formed sequence (most rows: the first byte of the file).
TEST(ContentUTF8Test, MalformedBytesAreRefused)
{
    struct Row
    {
        // Rows holding a zero byte need the s suffix: converted from a plain literal, the string
        // would end at that byte.
        std::string bytes;
        const char *reason;
        // The defaults fit a fault in the very first byte; the rows where something valid comes
        // before it give their own position.
        std::int64_t offset = 0;
        std::int64_t column = 1;
    };
    // The letter b is in a literal of its own because a hex escape takes every hex digit that
    // follows, and b is one. In "\xC3\xA9\xA9" the first two bytes are one character, so the stray
    // third is at offset 2 but in column 2.
    const Row rows[] = {
        {"\xFF\xFE\x7B\x00\x7D\x00"s, "UTF-16 little endian with its mark"},
        {"\xFE\xFF\x00\x7B\x00\x7D"s, "UTF-16 big endian with its mark"},
        {"\xC0\x80", "overlong NUL"},
        {"\xC0\xAF", "overlong slash"},
        {"\xC1\xBF", "overlong two-byte"},
        {"\xE0\x80\x80", "overlong three-byte NUL"},
        {"\xE0\x9F\xBF", "largest overlong three-byte"},
        {"\xF0\x80\x80\x80", "overlong four-byte NUL"},
        {"\xF0\x8F\xBF\xBF", "largest overlong four-byte"},
        {"\xED\xA0\x80", "high surrogate U+D800"},
        {"\xED\xBF\xBF", "low surrogate U+DFFF"},
        {"\xED\xA0\xBD\xED\xB8\x80", "a surrogate pair encoded as two characters"},
        {"\xF4\x90\x80\x80", "U+110000, above the last code point"},
        {"\xF5\x80\x80\x80", "lead byte F5"},
        {"\xF8\x88\x80\x80\x80", "five-byte form"},
        {"\xFC\x84\x80\x80\x80\x80", "six-byte form"},
        {"\xFF", "byte FF"},
        {"\xFE", "byte FE"},
        {"\x80", "a stray continuation byte"},
        {"\xBF", "the last continuation byte alone"},
        {"a\x80"
         "b",
            "a continuation byte between letters", 1, 2},
        {"\xC3", "two-byte sequence cut at the end"},
        {"\xE2\x82", "three-byte sequence cut at the end"},
        {"\xF0\x9F\x98", "four-byte sequence cut at the end"},
        {"\xC3(", "lead byte followed by ASCII"},
        {"\xE2(\xA1", "three-byte lead followed by ASCII"},
        {"\xE2\x82\xC3\xA9", "cut sequence followed by a valid one"},
        {"\xC3\xA9\xA9", "one continuation byte too many", 2, 2},
        {"{\"a\":\"\xC3\"}", "inside a string of valid JSON", 6, 7},
        {"\xEF\xBB\xBF\xFF", "after a byte order mark, which counts as a character", 3, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.bytes));
        // Putting off the parse must not put off the refusal.
        for (const auto parsing : {JSONContent::Parsing::now, JSONContent::Parsing::later}) {
            auto content = JSONContent::fromData(row.bytes, parsing);
            ASSERT_FALSE(content) << "accepted";
            EXPECT_EQ(content.error(), notUTF8(row.offset, row.column));
        }
    }
}

// Where the first bad byte is, for the user: its line, and its column counted as a parse
// error's is, in user-perceived characters from the start of the line.
TEST(ContentUTF8Test, TheFirstInvalidByteIsLocated)
{
    struct Row
    {
        std::string bytes;
        std::int64_t offset, line, column;
        const char *reason;
    };
    const std::string tenLines = "[\n" + std::string(9, '\n');
    // In the emoji row the quote is column 1, the e with its accent is column 2 and the emoji with
    // its skin tone is column 3, so the fault is in column 4 although 12 bytes come before it. A
    // cut sequence is located at its lead byte, and CR LF ends one line, not two.
    const Row rows[] = {
        {tenLines + "    \xFF]", 15, 11, 5, "line 11, after four spaces"},
        {"[1,\n\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE9\"]", 14, 2, 5,
            "after three multi-byte characters"},
        {"\"e\xCC\x81\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xC0\"", 12, 1, 4,
            "after a combining sequence and an emoji with its skin tone"},
        {"[\r\n\t\xE2\x82\x20]", 4, 2, 2, "a cut sequence after a tab, lines ending in CR LF"},
        {"{}\n\n\xF0\x9F\x98", 4, 3, 1, "a cut sequence at the end of the file"},
        {"[\"\xC3\xA9\"]\x80\x80\xFF", 6, 1, 6, "the first of several, each invalid"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.bytes));
        for (const auto parsing : {JSONContent::Parsing::now, JSONContent::Parsing::later}) {
            auto content = JSONContent::fromData(row.bytes, parsing);
            ASSERT_FALSE(content) << "accepted";
            EXPECT_EQ(content.error(),
                (JSONParseError {
                    "El archivo no está codificado en UTF-8", row.offset, row.line, row.column}));
        }
    }
}

// A validator that checks blocks of bytes at a time must not miss a fault near a block end.
TEST(ContentUTF8Test, FaultAfterAnyLengthOfValidText)
{
    // Prefixes of 1 to 140 bytes put the fault at each possible position within blocks of up to 64
    // bytes, and across the ends of such blocks.
    for (std::size_t length = 0; length < 140; ++length) {
        const std::string prefix = "\"" + std::string(length, 'a');
        // A closing quote follows each fault, so the cut sequences here are broken by an ASCII
        // byte and not by the end of the input.
        for (std::string_view fault : {"\xC3", "\xE2\x82", "\x80", "\xED\xA0\x80"}) {
            SCOPED_TRACE("after " + std::to_string(length) + " bytes: " + printable(fault));
            auto content = JSONContent::fromData(prefix + std::string(fault) + "\"");
            ASSERT_FALSE(content);
            // The prefix is ASCII, one byte per column: with no letters the quote is byte 0 and
            // the fault is at offset 1, column 2.
            const auto at = static_cast<std::int64_t>(prefix.size());
            EXPECT_EQ(content.error(), notUTF8(at, at + 1));
        }
        // Valid multi-byte characters across the same boundaries.
        SCOPED_TRACE("valid, after " + std::to_string(length) + " bytes");
        // Characters of two, three and four bytes in a row, nine bytes in all, so a block end can
        // fall inside any of them.
        EXPECT_TRUE(JSONContent::fromData(prefix + "\u00e9\u20ac\U0001F600\""));
    }
    // The letters are not JSON either, but the encoding fault far behind them is what gets
    // reported.
    std::string large(200'000, 'a');
    large += "\xF4\x90\x80\x80";
    auto far = JSONContent::fromData(large);
    ASSERT_FALSE(far) << "far beyond the start";
    EXPECT_EQ(far.error(), notUTF8(200'000, 200'001));
}

TEST(ContentUTF8Test, WellFormedBytesOpen)
{
    struct Row
    {
        std::string character;
        const char *reason;
    };
    const Row rows[] = {
        {"\x7F", "largest one-byte"},
        {"\xC2\x80", "U+0080, smallest two-byte"},
        {"\xDF\xBF", "U+07FF, largest two-byte"},
        {"\xE0\xA0\x80", "U+0800, smallest three-byte"},
        {"\xED\x9F\xBF", "U+D7FF, just below the surrogates"},
        {"\xEE\x80\x80", "U+E000, just above the surrogates"},
        {"\xEF\xBF\xBD", "U+FFFD"},
        {"\xEF\xBF\xBE", "U+FFFE, a noncharacter but well-formed"},
        {"\xEF\xBF\xBF", "U+FFFF"},
        {"\xF0\x90\x80\x80", "U+10000, smallest four-byte"},
        {"\xF4\x8F\xBF\xBF", "U+10FFFF, the last code point"},
        {"\xEF\xBB\xBF", "U+FEFF inside a string"},
        {"e\u0301", "a combining sequence"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.character));
        // Inside a string, U+FEFF is not at the start of the file and has to be kept as an
        // ordinary character.
        const std::string bytes = "[\"" + row.character + "\"]";
        auto content = JSONContent::fromData(bytes);
        ASSERT_TRUE(content) << ::testing::PrintToString(content.error());
        EXPECT_EQ(content->text(), bytes);
        // The parse error is read only when this check fails, that is, when there is no tree and
        // an error is expected in its place.
        ASSERT_TRUE(content->tree()) << ::testing::PrintToString(*content->parseError());
        // Node 2 is the string inside the array; its value must be the same bytes, neither
        // repaired nor normalized.
        EXPECT_EQ(content->tree()->scalar(NodeID {2}), row.character);
        EXPECT_EQ(content->data(), bytes);
    }
}

TEST(ContentUTF8Test, UTF8CheckComesBeforeJSON)
{
    // Well-formed UTF-8 that is not JSON opens, with its parse error.
    auto withNul = JSONContent::fromData("\0"s);
    // A zero byte is valid UTF-8, so it does not end the text or get the file refused; it fails
    // later, as JSON.
    ASSERT_TRUE(withNul);
    EXPECT_EQ(withNul->text(), "\0"s);
    EXPECT_EQ(withNul->parseError(), (JSONParseError {"Valor inesperado", 0, 1, 1}));
    // Not UTF-8 and not JSON: only the encoding is reported.
    auto both = JSONContent::fromData("[1,\xFF");
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error(), notUTF8(3, 4));
}

TEST(ContentUTF8Test, LargeFilesAreCheckedAsWhole)
{
    // Past a few megabytes the check runs alongside the parse, or in pieces when the parse waits;
    // the verdict must not change.
    const std::string body(9 * 1024 * 1024, ' ');
    // Ten times 1024 * 1024 characters of two bytes each make 20 MiB.
    std::string accents;
    for (int i = 0; i < 10 * 1024 * 1024; ++i)
        accents += "\xC3\xA9";
    const auto size
        = [](const std::string &text) { return static_cast<std::int64_t>(text.size()); };
    // One byte short of 16 MiB, so in the row that uses it twice the lead byte is the last of the
    // first 16 MiB and its continuation byte starts the second half. A check that looked at each
    // half alone would have to join them to name the lead byte.
    const std::string half(16 * 1024 * 1024 - 1, ' ');
    struct Row
    {
        std::string bytes;
        bool opens;
        const char *reason;
        // The column can be worked out as offset + 1 because only ASCII characters come before
        // each fault.
        std::int64_t offset = 0; // of the first invalid byte, on line 1
    };
    // The opening bracket and quote add two bytes to the body, hence size(body) + 2. The five
    // continuation bytes begin one byte before the 20 MiB mark, so they lie on both sides of it.
    // In the last row the second fault must not win, even if its piece is checked first.
    const Row rows[] = {
        {"[" + body + "\"\xC3\xA9\"]", true, "valid, with a two-byte character at the end"},
        {"[" + body + "\"\xFF\"]", false, "a stray byte at the end of a valid document",
            size(body) + 2},
        {"\xC0\x80" + body + "1", false, "an overlong sequence at the start"},
        {body + "\xED\xA0\x80", false, "a surrogate after text that does not parse", size(body)},
        {body + "{", true, "UTF-8 that does not parse"},
        // Checked in pieces when parsed later: cuts fall inside two-byte characters.
        {"[\"" + accents + "\"]", true, "twenty megabytes of two-byte characters"},
        {std::string(20 * 1024 * 1024 - 1, ' ') + "\x80\x80\x80\x80\x80" + body, false,
            "five continuation bytes in a row, far into a large text", 20 * 1024 * 1024 - 1},
        {half + "\xE2\x82" + half, false, "a sequence cut where two pieces meet", size(half)},
        {body + "\xFF" + body + body + "\xFF", false,
            "of two faults in different pieces, the first", size(body)},
    };
    for (const auto parsing : {JSONContent::Parsing::now, JSONContent::Parsing::later}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.reason);
            auto content = JSONContent::fromData(row.bytes, parsing);
            ASSERT_EQ(content.has_value(), row.opens);
            if (!row.opens) {
                EXPECT_EQ(content.error(), notUTF8(row.offset, row.offset + 1));
                // A refused file has no content to look at.
                continue;
            }
            EXPECT_EQ(content->text(), row.bytes);
            // Parsed at once, a text has either a tree or an error, never both or neither; parsed
            // later, it has no tree yet, even when it is valid.
            if (parsing == JSONContent::Parsing::now)
                EXPECT_EQ(content->tree().has_value(), !content->parseError().has_value());
            else
                EXPECT_FALSE(content->tree().has_value());
        }
    }
}

} // namespace
} // namespace jsoncore

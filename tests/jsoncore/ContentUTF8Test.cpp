#include <jsoncore/JSONContent.h>

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::printable;
using namespace std::string_literals;

const JSONParseError notUTF8 {"El archivo no está codificado en UTF-8", 0, 1, 1};

// Strict UTF-8: no repair, no other encoding tried. The error is always at the start of the file,
// wherever the bad byte is.
TEST(ContentUTF8Test, MalformedBytesAreRefused)
{
    struct Row
    {
        std::string bytes;
        const char *reason;
    };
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
            "a continuation byte between letters"},
        {"\xC3", "two-byte sequence cut at the end"},
        {"\xE2\x82", "three-byte sequence cut at the end"},
        {"\xF0\x9F\x98", "four-byte sequence cut at the end"},
        {"\xC3(", "lead byte followed by ASCII"},
        {"\xE2(\xA1", "three-byte lead followed by ASCII"},
        {"\xE2\x82\xC3\xA9", "cut sequence followed by a valid one"},
        {"\xC3\xA9\xA9", "one continuation byte too many"},
        {"{\"a\":\"\xC3\"}", "inside a string of valid JSON"},
        {"\xEF\xBB\xBF\xFF", "after a byte order mark"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.bytes));
        auto content = JSONContent::fromData(row.bytes);
        ASSERT_FALSE(content) << "accepted";
        EXPECT_EQ(content.error(), notUTF8);
    }
}

// A validator that checks blocks of bytes at a time must not miss a fault near a block end.
TEST(ContentUTF8Test, FaultAfterAnyLengthOfValidText)
{
    for (std::size_t length = 0; length < 140; ++length) {
        const std::string prefix = "\"" + std::string(length, 'a');
        for (std::string_view fault : {"\xC3", "\xE2\x82", "\x80", "\xED\xA0\x80"}) {
            SCOPED_TRACE("after " + std::to_string(length) + " bytes: " + printable(fault));
            EXPECT_FALSE(JSONContent::fromData(prefix + std::string(fault) + "\""));
        }
        // Valid multi-byte characters across the same boundaries.
        SCOPED_TRACE("valid, after " + std::to_string(length) + " bytes");
        EXPECT_TRUE(JSONContent::fromData(prefix + "\u00e9\u20ac\U0001F600\""));
    }
    std::string large(200'000, 'a');
    large += "\xF4\x90\x80\x80";
    EXPECT_FALSE(JSONContent::fromData(large)) << "far beyond the start";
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
        const std::string bytes = "[\"" + row.character + "\"]";
        auto content = JSONContent::fromData(bytes);
        ASSERT_TRUE(content) << ::testing::PrintToString(content.error());
        EXPECT_EQ(content->text(), bytes);
        ASSERT_TRUE(content->tree()) << ::testing::PrintToString(*content->parseError());
        EXPECT_EQ(content->tree()->scalar(NodeID {2}), row.character);
        EXPECT_EQ(content->data(), bytes);
    }
}

TEST(ContentUTF8Test, UTF8CheckComesBeforeJSON)
{
    // Well-formed UTF-8 that is not JSON opens, with its parse error.
    auto withNul = JSONContent::fromData("\0"s);
    ASSERT_TRUE(withNul);
    EXPECT_EQ(withNul->text(), "\0"s);
    EXPECT_EQ(withNul->parseError(), (JSONParseError {"Valor inesperado", 0, 1, 1}));
    // Not UTF-8 and not JSON: only the encoding is reported.
    auto both = JSONContent::fromData("[1,\xFF");
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error(), notUTF8);
}

TEST(ContentUTF8Test, LargeFilesAreCheckedAsWhole)
{
    // Past a few megabytes the check runs alongside the parse, or in pieces when the parse waits;
    // the verdict must not change.
    const std::string body(9 * 1024 * 1024, ' ');
    std::string accents;
    for (int i = 0; i < 10 * 1024 * 1024; ++i)
        accents += "\xC3\xA9";
    struct Row
    {
        std::string bytes;
        bool opens;
        const char *reason;
    };
    const Row rows[] = {
        {"[" + body + "\"\xC3\xA9\"]", true, "valid, with a two-byte character at the end"},
        {"[" + body + "\"\xFF\"]", false, "a stray byte at the end of a valid document"},
        {"\xC0\x80" + body + "1", false, "an overlong sequence at the start"},
        {body + "\xED\xA0\x80", false, "a surrogate after text that does not parse"},
        {body + "{", true, "UTF-8 that does not parse"},
        // Checked in pieces when parsed later: cuts fall inside two-byte characters.
        {"[\"" + accents + "\"]", true, "twenty megabytes of two-byte characters"},
        {std::string(20 * 1024 * 1024 - 1, ' ') + "\x80\x80\x80\x80\x80" + body, false,
            "five continuation bytes in a row, far into a large text"},
    };
    for (const auto parsing : {JSONContent::Parsing::now, JSONContent::Parsing::later}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.reason);
            auto content = JSONContent::fromData(row.bytes, parsing);
            ASSERT_EQ(content.has_value(), row.opens);
            if (!row.opens) {
                EXPECT_EQ(content.error(), notUTF8);
                continue;
            }
            EXPECT_EQ(content->text(), row.bytes);
            if (parsing == JSONContent::Parsing::now)
                EXPECT_EQ(content->tree().has_value(), !content->parseError().has_value());
            else
                EXPECT_FALSE(content->tree().has_value());
        }
    }
}

} // namespace
} // namespace jsoncore

/*
 * Feeds tables of byte strings to the two conversion functions and compares the results with the
 * exact UTF-8 expected. One table breaks UTF-8 in different ways and also hands each result to
 * JSONContent::fromData, so the repaired text has to be accepted as content. The other holds
 * UTF-16 in both byte orders, with unpaired surrogates and a cut last unit, and is followed by
 * direct checks of detect().
 */
#include <jsoncore/EncodingRepair.h>
#include <jsoncore/JSONContent.h>

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::printable;
using namespace std::string_literals;

// U+FFFD in UTF-8, as a std::string so that + in the rows joins strings.
const std::string fffd = "\xEF\xBF\xBD";

TEST(EncodingRepairTest, InvalidUTF8BecomesOneReplacementPerMaximalSubpart)
{
    struct Row
    {
        std::string bytes, repaired;
        const char *reason;
    };
    // The cases of the Unicode standard's table of U+FFFD substitution, and the edges around.
    const Row rows[] = {
        {"[\"caf\xE9\"]", "[\"caf" + fffd + "\"]", "a Latin-1 byte"},
        {"a\xE2\x82(", "a" + fffd + "(", "a cut three-byte sequence is one subpart"},
        {"\xF0\x9F\x98", fffd, "a cut four-byte sequence at the end"},
        {"\xC0\xAF", fffd + fffd, "an overlong form: each byte"},
        {"\xED\xA0\x80", fffd + fffd + fffd, "an encoded surrogate: each byte"},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, "above U+10FFFF: each byte"},
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
            "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d",
            "the standard's own example"},
        {"\xEF\xBB\xBF{\"\xC3\xA9\xFF\"}", "\xEF\xBB\xBF{\"\xC3\xA9" + fffd + "\"}",
            "a byte order mark and valid characters are kept"},
        {"{\"a\": 1}", "{\"a\": 1}", "valid text is unchanged"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.bytes));
        // The number of replacements depends on where a sequence stops being possible: E2 82 is a
        // good start, so the cut pair gives one, while C0 can start nothing, so C0 AF gives two.
        const std::string repaired = EncodingRepair::replacingInvalidUTF8(row.bytes);
        EXPECT_EQ(repaired, row.repaired);
        EXPECT_TRUE(JSONContent::fromData(repaired)) << "still not UTF-8";
    }
}

TEST(EncodingRepairTest, UTF16WithItsMarkIsConverted)
{
    struct Row
    {
        std::string bytes, converted;
        const char *reason;
    };
    // The s suffix keeps the zero bytes, which would end a plain literal. In the emoji rows the
    // units D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
    const Row rows[] = {
        {"\xFF\xFE{\0}\0"s, "{}", "little endian, the mark dropped"},
        {"\xFE\xFF\0{\0}"s, "{}", "big endian"},
        {"\xFF\xFE\xE9\0\xAC\x20"s, "\xC3\xA9\xE2\x82\xAC", "two- and three-byte characters"},
        {"\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80", "a surrogate pair, one emoji"},
        {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80", "the pair big endian"},
        {"\xFF\xFE\x3D\xD8{\0"s, fffd + "{", "a lead surrogate without its trail"},
        {"\xFF\xFE\x00\xDE\x3D\xD8"s, fffd + fffd, "a trail before a lead, and a lead at the end"},
        {"\xFF\xFE{\0}"s, "{" + fffd, "an odd last byte"},
        {"\xFF\xFE\xFF\xFE"s, "\xEF\xBB\xBF", "a second mark is a character"},
        {"{}", "", "no mark: not UTF-16"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.bytes));
        EXPECT_EQ(EncodingRepair::fromUTF16(row.bytes), row.converted);
    }
    EXPECT_EQ(EncodingRepair::detect("\xFF\xFE"), EncodingRepair::Source::utf16LittleEndian);
    EXPECT_EQ(EncodingRepair::detect("\xFE\xFF"), EncodingRepair::Source::utf16BigEndian);
    EXPECT_EQ(EncodingRepair::detect("\xEF\xBB\xBF{}"), EncodingRepair::Source::utf8);
    // One byte is too short for a mark, so the answer falls back to utf8 although FF is not valid
    // UTF-8.
    EXPECT_EQ(EncodingRepair::detect("\xFF"), EncodingRepair::Source::utf8);
}

} // namespace
} // namespace jsoncore

// Parse and serialize against each other over many generated documents.
#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSerializer.h>

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::compact;
using test::printable;
using Indent = JSONStyle::Indent;

// Writes random JSON text: every kind, keys and strings with escapes of every form, non-ASCII
// and control characters, numbers in many textual forms, random whitespace, duplicate keys.
class DocumentGenerator
{
public:
    // The seed fixes the raw random sequence. One generator writes many documents in a row, so a
    // document depends on all the calls before it. The standard leaves the mapping done by
    // uniform_int_distribution to the library, so a seed may give other documents on another
    // platform.
    explicit DocumentGenerator(std::uint32_t seed) : random_(seed) { }

    // With sortedKeys, members are written in ascending key order and keys are ASCII, so that
    // a sorted serialization keeps the document's order.
    std::string document(bool sortedKeys = false)
    {
        // Both fields are set anew for each document, so one generator can switch modes between
        // calls and the count never adds up across documents.
        sortedKeys_ = sortedKeys;
        values_ = 0;
        std::string out = whitespace();
        if (chance(10))
            scalar(out);
        else
            container(out, 0);
        out += whitespace();
        return out;
    }

    // Describes the latest document only, so read it before the next call to document(). Keys are
    // not counted, which makes it the node count a correct parse must report.
    std::int64_t values() const { return values_; }

private:
    // Greatest depth a container can be opened at. The root container has depth 0, so up to seven
    // containers can be nested; values inside the deepest one are scalars.
    static constexpr int maxDepth = 6;

    // Gives 0 to n - 1. n must be at least 1, because the distribution requires its lower bound
    // not to exceed its upper one.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < percent; }

    std::string whitespace()
    {
        // The empty piece is listed three times among nine, so about a third of the gaps have no
        // whitespace at all.
        static const char *const pieces[] = {"", "", "", " ", "\n", "\t", "\r\n", "  ", " \n  "};
        return pieces[below(std::size(pieces))];
    }

    void value(std::string &out, int depth)
    {
        if (depth < maxDepth && chance(30))
            container(out, depth + 1);
        else
            scalar(out);
    }

    // Works in two passes: all keys are drawn and, if asked, sorted, and only then are members
    // written with their values. Sorting therefore moves keys alone, before any value exists.
    void container(std::string &out, int depth)
    {
        ++values_;
        const bool isObject = chance(50);
        // Up to 8 entries in the two outer levels and up to 4 below them, which keeps documents
        // from exploding in size. A width of 0 gives {} or [].
        const int width = below(depth < 2 ? 9 : 5);
        out += isObject ? '{' : '[';
        std::vector<std::pair<std::string, std::string>> members; // decoded key, written key
        for (int i = 0; i < width; ++i) {
            if (isObject) {
                std::string decoded = key();
                members.emplace_back(decoded, encode(decoded));
            }
        }
        if (isObject && sortedKeys_)
            // Members with equal keys are interchangeable once decoded: no need for stability.
            std::sort(members.begin(), members.end(),
                [](const auto &l, const auto &r) { return l.first < r.first; });
        for (int i = 0; i < width; ++i) {
            if (i > 0)
                out += ',';
            out += whitespace();
            if (isObject) {
                // The vector is filled for objects only, so it may be indexed only inside this
                // branch.
                out += members[i].second;
                out += whitespace();
                out += ':';
                out += whitespace();
            }
            value(out, depth);
            out += whitespace();
        }
        out += isObject ? '}' : ']';
    }

    void scalar(std::string &out)
    {
        ++values_;
        // Two of the six outcomes lead to numbers and two, through the default branch, to strings,
        // so each is twice as likely as null or a bool.
        switch (below(6)) {
        case 0:
            out += "null";
            break;
        case 1:
            out += chance(50) ? "true" : "false";
            break;
        case 2:
        case 3:
            out += number();
            break;
        default:
            out += encode(text(below(12)));
        }
    }

    // Builds the text part by part along the JSON number grammar, so every result is valid, such
    // as -407.25e+3. The fixed list adds forms that chance would rarely hit.
    std::string number()
    {
        static const char *const fixed[] = {"0", "-0", "0.0", "-0.0", "1E+9", "-12.50e-3",
            "-0.50E+3", "123456789012345678901234567890", "1e400", "0e0", "5E-324"};
        if (chance(20))
            return fixed[below(std::size(fixed))];
        std::string n = chance(30) ? "-" : "";
        // A zero stands alone as the integer part, because JSON allows no digit after a leading
        // zero.
        if (chance(20)) {
            n += '0';
        } else {
            n += static_cast<char>('1' + below(9));
            for (int i = below(20); i > 0; --i)
                n += static_cast<char>('0' + below(10));
        }
        if (chance(40)) {
            n += '.';
            // The 1 + guarantees at least one digit after the point, as the grammar demands; the
            // exponent loop below does the same.
            for (int i = 1 + below(8); i > 0; --i)
                n += static_cast<char>('0' + below(10));
        }
        if (chance(30)) {
            n += chance(50) ? 'e' : 'E';
            if (chance(60))
                n += chance(50) ? '+' : '-';
            for (int i = 1 + below(3); i > 0; --i)
                n += static_cast<char>('0' + below(10));
        }
        return n;
    }

    std::string key()
    {
        if (sortedKeys_) {
            // The keys are compared as std::string, so "B" comes before "a". The sorted
            // serialization must agree with that order for these keys.
            static const char *const ascii[] = {"", "a", "b", "B", "ab", "a\"b", "a\\b", "x\ty",
                "\x01", "~", "0", "key with spaces"};
            return ascii[below(std::size(ascii))];
        }
        // The last two look the same on screen but are different code points, and must stay two
        // different keys.
        static const char *const common[] = {"a", "b", "id", "", "name", "\u00e9", "e\u0301"};
        if (chance(40))
            return common[below(std::size(common))]; // duplicates are frequent
        return text(below(8));
    }

    // Decoded text of `length` code points, UTF-8.
    std::string text(int length)
    {
        // Characters that must be escaped, ones with a short escape, and the edges of the UTF-8
        // lengths: 0x7F is the last one-byte value, 0xFFFF the last three-byte one and 0x10000 the
        // first that needs a surrogate pair.
        static const std::uint32_t special[]
            = {'"', '\\', '/', 0x00, 0x01, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1F, 0x7F, 0xE9, 0x301,
                0x20AC, 0x4E2D, 0xFEFF, 0x2028, 0xFFFF, 0x1F600, 0x10000, 0x10FFFF};
        std::string out;
        for (int i = 0; i < length; ++i) {
            // Covers 0x20 to 0x7E, the printable ASCII range.
            std::uint32_t cp = chance(60) ? static_cast<std::uint32_t>(0x20 + below(0x5F))
                                          : special[below(std::size(special))];
            appendUTF8(out, cp);
        }
        return out;
    }

    static void appendUTF8(std::string &out, std::uint32_t cp)
    {
        // ICU's encoder, not the library's: a surrogate is written as its three bytes, as JSON's
        // escapes allow.
        char bytes[U8_MAX_LENGTH];
        std::int32_t length = 0;
        // The macro does no bounds check; the buffer suffices because one code point takes at most
        // U8_MAX_LENGTH bytes.
        U8_APPEND_UNSAFE(bytes, length, cp);
        out.append(bytes, static_cast<std::size_t>(length));
    }

    // Writes four hex digits from the highest down: 0x20AC gives 2, 0, A, C. The unit must fit in
    // 16 bits, since higher bits would be dropped silently; larger code points are split by the
    // caller first.
    void appendEscape(std::string &out, std::uint32_t unit)
    {
        static const char *const lower = "0123456789abcdef";
        static const char *const upper = "0123456789ABCDEF";
        const char *digits = chance(50) ? lower : upper;
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(unit >> shift) & 0xF];
    }

    // `decoded` as a JSON string, each character written raw or escaped at random.
    std::string encode(const std::string &decoded)
    {
        std::string out = "\"";
        for (std::size_t i = 0; i < decoded.size();) {
            const auto lead = static_cast<unsigned char>(decoded[i]);
            // The length comes from the lead byte alone and the continuation bytes are not
            // checked, so the input must be valid UTF-8.
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2,
            // 3 and 4. For the euro sign, E2 82 AC, the lead gives 2, the next byte 0x82 and the
            // last 0x20AC. ASCII is handled apart because the formula would give 0x3F there and
            // cut off a bit.
            std::uint32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(decoded[i + k]) & 0x3F);
            // JSON forbids these in raw form, so chance gets no say for them.
            const bool mustEscape = cp < 0x20 || cp == '"' || cp == '\\';
            if (!mustEscape && chance(70)) {
                out.append(decoded, i, length);
            } else if (cp >= 0x10000) {
                // Splits the code point into a surrogate pair: 0x1F600 leaves v = 0xF600, whose
                // upper part 0x3D gives D83D and whose low ten bits 0x200 give DE00.
                const std::uint32_t v = cp - 0x10000;
                appendEscape(out, 0xD800 + (v >> 10));
                appendEscape(out, 0xDC00 + (v & 0x3FF));
            } else {
                const char *shortForm = nullptr;
                switch (cp) {
                case '"':
                    shortForm = "\\\"";
                    break;
                case '\\':
                    shortForm = "\\\\";
                    break;
                case '/':
                    shortForm = "\\/";
                    break;
                case 0x08:
                    shortForm = "\\b";
                    break;
                case 0x09:
                    shortForm = "\\t";
                    break;
                case 0x0A:
                    shortForm = "\\n";
                    break;
                case 0x0C:
                    shortForm = "\\f";
                    break;
                case 0x0D:
                    shortForm = "\\r";
                    break;
                }
                if (shortForm && chance(70))
                    out += shortForm;
                else
                    appendEscape(out, cp);
            }
            // Advances by whole characters, so the next round starts on a lead byte again.
            i += length;
        }
        return out + "\"";
    }

    // Every draw advances this state, so adding, removing or reordering a draw changes all later
    // documents of a seed.
    std::mt19937 random_;
    std::int64_t values_ = 0;
    bool sortedKeys_ = false;
};

// The second argument of pretty turns key sorting on. The tests branch on sortKeys(), because a
// sorted output need not equal the source tree.
const JSONStyle allStyles[] = {
    JSONStyle::compact(),
    JSONStyle::pretty(Indent::twoSpaces, false),
    JSONStyle::pretty(Indent::fourSpaces, false),
    JSONStyle::pretty(Indent::tab, false),
    JSONStyle::pretty(Indent::twoSpaces, true),
    JSONStyle::pretty(Indent::tab, true),
};

// Seed and index together identify the document, which is reached again by generating those before
// it. The text is cut at 300 bytes to keep messages readable.
std::string trace(std::uint32_t seed, int index, const std::string &text)
{
    return "seed " + std::to_string(seed) + ", document " + std::to_string(index) + ": "
        + printable(text.substr(0, 300));
}

class RoundTripTest : public ::testing::TestWithParam<std::uint32_t>
{ };

TEST_P(RoundTripTest, ParseSerializeParse)
{
    DocumentGenerator generator(GetParam());
    for (int index = 0; index < 300; ++index) {
        const std::string text = generator.document();
        SCOPED_TRACE(trace(GetParam(), index, text));
        auto parsed = JSONParser::parse(text);
        ASSERT_TRUE(parsed) << ::testing::PrintToString(parsed.error());
        const JSONTree &tree = *parsed;
        // The generator counted while writing, independently of the parser, so a lost or doubled
        // node shows here.
        EXPECT_EQ(tree.nodeCount(), generator.values());
        const std::string compactText = compact(tree);

        for (JSONStyle style : allStyles) {
            SCOPED_TRACE(::testing::PrintToString(style));
            const std::string out = JSONSerializer::serialize(tree, std::nullopt, style);
            EXPECT_EQ(JSONSerializer::serialize(tree, std::nullopt, style), out)
                << "serializing twice gives the same bytes";
            auto reread = JSONParser::parse(out);
            ASSERT_TRUE(reread) << ::testing::PrintToString(reread.error()) << "\n"
                                << printable(out.substr(0, 300));
            // Holds for sorted styles too, as sorting moves members but must not drop duplicates.
            EXPECT_EQ(reread->nodeCount(), tree.nodeCount());
            EXPECT_EQ(JSONSerializer::serialize(*reread, std::nullopt, style), out)
                << "the output is a fixed point";
            if (style.sortKeys()) {
                // Sorted output is already in order: writing it unsorted changes nothing.
                EXPECT_EQ(JSONSerializer::serialize(
                              *reread, std::nullopt, JSONStyle::pretty(style.indent(), false)),
                    out);
            } else {
                // The tree comparison is limited to unsorted styles, since sorting may change the
                // order of members.
                EXPECT_TRUE(*reread == tree);
                EXPECT_EQ(compact(*reread), compactText);
            }
            // Our own pretty output is recognised as what it is.
            if (style.isPretty() && tree.nodeCount() > 1) {
                EXPECT_EQ(JSONStyle::detect(out), JSONStyle::pretty(style.indent(), false));
            }
        }
    }
}

TEST_P(RoundTripTest, SortedDocumentsRoundTripSorted)
{
    // The altered seed gives this test other documents than the first one draws.
    DocumentGenerator generator(GetParam() ^ 0x5EED);
    for (int index = 0; index < 200; ++index) {
        const std::string text = generator.document(true);
        SCOPED_TRACE(trace(GetParam(), index, text));
        auto parsed = JSONParser::parse(text);
        ASSERT_TRUE(parsed) << ::testing::PrintToString(parsed.error());
        for (Indent indent : JSONStyle::allIndents) {
            const std::string out
                = JSONSerializer::serialize(*parsed, std::nullopt, JSONStyle::pretty(indent, true));
            auto reread = JSONParser::parse(out);
            ASSERT_TRUE(reread);
            // The members are already in order, so sorting must change nothing. Equal keys are
            // frequent and carry different values, so this also requires them to keep their
            // relative order.
            EXPECT_TRUE(*reread == *parsed);
        }
    }
}

TEST_P(RoundTripTest, ContentReformatAndReopen)
{
    DocumentGenerator generator(GetParam() + 17);
    for (int index = 0; index < 50; ++index) {
        const std::string text = generator.document();
        SCOPED_TRACE(trace(GetParam(), index, text));
        auto opened = JSONContent::fromData(text);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(opened->tree());
        // The content must return the opened bytes exactly, whitespace and escapes included.
        EXPECT_EQ(opened->data(), text);
        for (JSONStyle style : allStyles) {
            auto reformatted = opened->reformatted(style);
            ASSERT_TRUE(reformatted);
            auto reopened = JSONContent::fromData(reformatted->data());
            ASSERT_TRUE(reopened);
            ASSERT_TRUE(reopened->tree());
            // Only the sizes are compared because a sorting style may reorder members:
            // {"b":1,"a":2} and {"a":2,"b":1} differ, but both take 13 bytes.
            EXPECT_EQ(compact(*reopened->tree()).size(), compact(*opened->tree()).size());
            if (!style.sortKeys()) {
                EXPECT_TRUE(*reopened->tree() == *opened->tree());
            }
        }
    }
}

// Every truncation of a document fails with one well-formed error, never a crash.
TEST_P(RoundTripTest, TruncatedDocumentsFail)
{
    static const std::set<std::string_view> known = {messages::expectedValue,
        messages::unexpectedValue, messages::invalidNumber, messages::expectedKey,
        messages::expectedColon, messages::expectedCommaOrBrace, messages::expectedCommaOrBracket,
        messages::unclosedObject, messages::unclosedArray, messages::unclosedString,
        messages::incompleteUnicodeEscape, messages::invalidHexDigit, messages::unpairedSurrogate};
    DocumentGenerator generator(GetParam() * 31);
    // Stops after 15 suitable documents or 200 attempts, whichever comes first, so the loop ends
    // even if few documents qualify.
    for (int index = 0, tested = 0; tested < 15 && index < 200; ++index) {
        std::string text = generator.document();
        // The generator always writes a value, so a position is always found.
        const auto last = text.find_last_not_of(" \t\r\n");
        // Only arrays and objects qualify, because a cut number can still be valid: 123 shortened
        // to 12 parses. The size limit is there because each document is parsed once per cut, so
        // the work grows with the square of its length.
        if (text.size() > 3000 || (text[last] != '}' && text[last] != ']'))
            continue;
        ++tested;
        SCOPED_TRACE(trace(GetParam(), index, text));
        // Every prefix tried lacks the root's closing bracket and so cannot be complete. A cut of
        // 0 is the empty input.
        for (std::size_t cut = 0; cut < last; ++cut) {
            const std::string_view prefix(text.data(), cut);
            auto result = JSONParser::parse(prefix);
            ASSERT_FALSE(result) << "prefix of " << cut << " bytes accepted";
            const JSONParseError &error = result.error();
            EXPECT_TRUE(known.contains(error.message)) << error.message;
            EXPECT_GE(error.offset, 0);
            EXPECT_LE(error.offset, static_cast<std::int64_t>(cut));
            EXPECT_GE(error.line, 1);
            EXPECT_GE(error.column, 1);
        }
    }
}

// Runs every test of the suite once per seed. Test names may hold only letters, digits and
// underscores, so the seed is appended in decimal.
INSTANTIATE_TEST_SUITE_P(Seeds, RoundTripTest, ::testing::Values(1u, 42u, 20240607u, 0xC0FFEEu),
    [](const ::testing::TestParamInfo<std::uint32_t> &info) {
        return "seed" + std::to_string(info.param);
    });

} // namespace
} // namespace jsoncore

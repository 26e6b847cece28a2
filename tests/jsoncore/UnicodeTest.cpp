// Long texts reach ICU in pieces (its lengths are 32-bit): pieces and windows are made small here,
// so that every cut lands somewhere that matters, and the results must equal ICU's on the whole
// text. CORVID_HUGE_TESTS=1 also runs the texts of over 2 GiB themselves.
#include "Unicode.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <random>
#include <string>
#include <string_view>

#include "TestSupport.h"

namespace jsoncore::detail {
namespace {

using test::printable;
using test::repeat;

// ICU on the whole text at once.
std::string referenceNFC(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString normalized = nfc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int>(text.size()))),
        status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

// Texts where a cut in the wrong place changes the result: marks that reorder or compose with
// the starter before them, a composition blocked or not, Hangul syllables built from jamo.
const std::string_view interacting[] = {
    "cafe\u0301 cre\u0300me bru\u0302le\u0301e",
    "q\u0307\u0323q\u0323\u0307a\u0328\u0301e\u0302\u0323\u0301o",
    "A\u030a\u212b\u00c5\u0041\u0301\u0327\u0041\u0327\u0301",
    "\u1100\u1161\u11a8\u1100\u1161\u1100\u1161\u11a8\u11a8\u1112\u1173\u11ab",
    "\u0915\u093c\u0928\u093c\u0b47\u0b3e\u0b47\u0b56\u0dd9\u0dcf\u0dca",
    "e\u0301\u0301\u0301\u0301\u0301\u0301x\u0340\u0341\u0343\u0344\u0374",
    "\u03b1\u0313\u0301\u0345\u1f00\u0301\u0345\u03c9\u0314\u0342\u0345",
    "\U0001d15e\U0001d160\u2126\u212a\u00e9\u00e9",
};

TEST(UnicodeTest, NFCInPiecesEqualsNFCOfTheWhole)
{
    for (std::string_view text : interacting) {
        const std::string expected = referenceNFC(text);
        for (std::size_t piece : {1, 2, 3, 4, 5, 7, 11, 1 << 20}) {
            SCOPED_TRACE(printable(text) + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(printable(toNFC(text, {piece, 1 << 20})), printable(expected));
        }
    }
}

// Random texts over characters that interact, cut at random piece sizes: the same NFC as the
// whole, and equal to their NFD form.
TEST(UnicodeTest, NFCInPiecesAgreesOnRandomTexts)
{
    const std::string_view alphabet[] = {"a", "e", "A", "q", " ", "\u0301", "\u0300", "\u0323",
        "\u0307", "\u0328", "\u0345", "\u0344", "\u1100", "\u1161", "\u11a8", "\uac00", "\u0b47",
        "\u0b3e", "\u0f73", "\u00e9", "\u212b", "\u1f00", "\U0001d15e"};
    std::mt19937 random(14);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const auto length = random() % 40;
        for (unsigned i = 0; i < length; ++i)
            text += alphabet[random() % std::size(alphabet)];
        const std::size_t piece = 1 + random() % 12;
        SCOPED_TRACE(printable(text) + " in pieces of " + std::to_string(piece));
        ASSERT_EQ(printable(toNFC(text, {piece, 1 << 20})), printable(referenceNFC(text)));
        std::string decomposed;
        nfd->normalize(icu::UnicodeString::fromUTF8(text), status).toUTF8String(decomposed);
        ASSERT_TRUE(canonicallyEqual(text, decomposed, {piece, 1 << 20}));
    }
}

TEST(UnicodeTest, CanonicalEqualityInPieces)
{
    const std::string precomposed = repeat("\u00e9", 40);
    const std::string decomposed = repeat("e\u0301", 40);
    struct Row
    {
        std::string left;
        std::string right;
        bool equal;
        const char *reason;
    };
    const Row rows[] = {
        {precomposed, decomposed, true, "the same text, composed and not"},
        {precomposed + "a", decomposed + "a", true, "with a common tail"},
        {precomposed + "a", decomposed + "b", false, "the last character differs"},
        {"\u00e8" + precomposed, "e\u0301" + decomposed, false, "the first character differs"},
        {precomposed, decomposed + "e\u0301", false, "one a prefix of the other"},
        {precomposed + "e", decomposed, false, "the other a prefix of the one"},
        {repeat("q\u0307\u0323", 20), repeat("q\u0323\u0307", 20), true, "marks in either order"},
        {repeat("e", 40), repeat("e\u0301", 40), false, "ASCII against marks"},
        {precomposed + "\xff", decomposed + "\xff", false, "ill-formed texts compare as bytes"},
    };
    for (const Row &row : rows) {
        for (std::size_t piece : {1, 3, 8, 1 << 20}) {
            SCOPED_TRACE(std::string(row.reason) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(canonicallyEqual(row.left, row.right, {piece, 1 << 20}), row.equal);
            EXPECT_EQ(canonicallyEqual(row.right, row.left, {piece, 1 << 20}), row.equal);
        }
    }
}

// Past the longest piece ICU can take, a run without a boundary is kept as it is, and what
// follows it is normalized again.
TEST(UnicodeTest, RunLongerThanAPieceIsKeptAsItIs)
{
    const std::string marks = "a" + repeat("\u0323\u0307", 10);
    const std::string text = "x" + marks + "e\u0301";
    EXPECT_EQ(printable(toNFC(text, {2, 16})), printable("x" + marks + "\u00e9"));
    EXPECT_EQ(printable(toNFC(text, {2, 64})), printable(referenceNFC(text)));
}

TEST(UnicodeTest, GraphemeCountInWindowsEqualsTheWhole)
{
    struct Row
    {
        std::string text;
        std::int64_t clusters;
    };
    const Row rows[] = {
        {repeat("e\u0301\u0323", 30), 30},
        {repeat("\U0001f1ea\U0001f1f8", 15) + "\U0001f1ea", 16}, // flags pair up from the start
        {repeat("\U0001f468\u200d\U0001f469\u200d\U0001f467", 5), 5},
        {repeat("\u1100\u1161\u11a8", 20), 20},
        {repeat("\u00e9\r\n", 20), 40},
        {repeat("\xe2\x82\u00e9", 10), 20},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(graphemeCount(row.text), row.clusters) << printable(row.text);
        // Windows longer than the longest cluster (18 bytes).
        for (std::size_t window : {18, 19, 23, 32}) {
            SCOPED_TRACE(printable(row.text) + " in windows of " + std::to_string(window));
            EXPECT_EQ(graphemeCount(row.text, window), row.clusters);
        }
    }
}

TEST(UnicodeTest, TrimWhiteSpace)
{
    struct Row
    {
        std::string_view text;
        std::string_view trimmed;
    };
    const Row rows[] = {
        {" \t\n1 \r", "1"},
        {"\u3000\u00a0 true\u2029\u0085", "true"},
        {"\u3000", ""},
        {"", ""},
        {" a b ", "a b"},
        {" \x80 ", "\x80"},
        {"1\xe3\x80", "1\xe3\x80"},
        {"\xe3\x80\x80\x80", "\x80"},
        {"\u200b1\u200b", "\u200b1\u200b"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(printable(trimWhiteSpace(row.text)), printable(row.trimmed))
            << printable(row.text);
}

// The real size: two texts of over 2^31 bytes (4.3 GB in all).
TEST(UnicodeTest, TextsLongerThan2GiBCompareByTheirContent)
{
    if (!test::hugeTestsWanted())
        GTEST_SKIP() << "set CORVID_HUGE_TESTS=1";
    const std::size_t count = (std::size_t {1} << 30) + 1;
    std::string left;
    left.reserve(2 * count + 1);
    for (std::size_t i = 0; i < count; ++i)
        left += "\u00e9";
    left += 'a';
    std::string right;
    right.reserve(left.size() + 1);
    right += "e\u0301";
    right.append(left, 2);
    ASSERT_GT(left.size(), std::size_t {1} << 31);
    EXPECT_TRUE(canonicallyEqual(left, right));
    right.back() = 'b';
    EXPECT_FALSE(canonicallyEqual(left, right));
    right.clear();
    right.shrink_to_fit();
    // Sorting and duplicate marks read the comparison form.
    std::string form = comparisonForm(left);
    EXPECT_EQ(form.size(), left.size());
    EXPECT_TRUE(form == left);
}

} // namespace
} // namespace jsoncore::detail

// The matching rule on named cases (folding, canonical equivalence, word boundaries, regular
// expressions), each also checked for what matchAt says at every match's start; the faults of
// invalid expressions; the time limit and the stop token; replacements with group references and
// where a wrong reference is.
#include <jsoncore/TextMatcher.h>

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace jsoncore {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

struct Case
{
    const char *name;
    std::string text;
    std::string query;
    MatchOptions options;
    Ranges matches;
    Subject subject = Subject::eachLine;
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

constexpr MatchOptions literal {};
constexpr MatchOptions exact {.matchCase = true};
constexpr MatchOptions word {.wholeWord = true};
constexpr MatchOptions regex {.regularExpression = true};
constexpr MatchOptions exactRegex {.matchCase = true, .regularExpression = true};
constexpr MatchOptions wordRegex {.wholeWord = true, .regularExpression = true};

Ranges find(const TextMatcher &matcher, const std::string &text, Subject subject)
{
    std::vector<TextRange> found;
    EXPECT_EQ(matcher.findAll(text, found, subject), MatchOutcome::complete);
    Ranges out;
    for (const TextRange &r : found)
        out.emplace_back(r.begin, r.end);
    return out;
}

class TextMatcherRule : public testing::TestWithParam<Case>
{ };

TEST_P(TextMatcherRule, FindsExactlyTheseMatches)
{
    const Case &c = GetParam();
    const auto matcher = TextMatcher::make(c.query, c.options);
    ASSERT_TRUE(matcher.has_value());
    EXPECT_EQ(find(*matcher, c.text, c.subject), c.matches);
    for (const auto &[begin, end] : c.matches) {
        if (c.subject == Subject::whole) {
            EXPECT_EQ(matcher->matchAt(c.text, begin), (TextRange {begin, end})) << begin;
        }
    }
}

// Full folding and the Turkish i's are the same whatever the default locale says.
TEST_P(TextMatcherRule, IgnoresTheDefaultLocale)
{
    const Case &c = GetParam();
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    const auto matcher = TextMatcher::make(c.query, c.options);
    const Ranges found = matcher ? find(*matcher, c.text, c.subject) : Ranges {};
    icu::Locale::setDefault(before, status);
    EXPECT_EQ(found, c.matches);
}

INSTANTIATE_TEST_SUITE_P(Literal, TextMatcherRule,
    testing::Values(Case {"caseInsensitive", "Clave: clave", "CLAVE", literal, {{0, 5}, {7, 12}}},
        Case {"matchCase", "Clave clave", "clave", exact, {{6, 11}}},
        Case {"noOverlap", "aaaaa", "aa", literal, {{0, 2}, {2, 4}}},
        Case {"sharpSIsSs", "stra\u00DFe STRASSE", "strasse", literal, {{0, 7}, {8, 15}}},
        Case {"ssFindsBothSharpS", "ss SS \u00DF \u1E9E", "\u00DF", literal,
            {{0, 2}, {3, 5}, {6, 8}, {9, 12}}},
        Case {"sharpSCaseSensitive", "ss \u00DF", "\u00DF", exact, {{3, 5}}},
        Case {"halfASharpSIsNoMatch", "\u00DF", "s", literal, {}},
        Case {"ligatureFi", "\uFB01le file", "FI", literal, {{0, 3}, {6, 8}}},
        Case {"halfALigatureIsNoMatch", "\uFB01", "f", literal, {}},
        // Default folding: dotted capital I is i with a dot above, dotless i a letter of its
        // own; never the Turkic pairs.
        Case {"plainI", "\u0130 i I \u0131", "i", literal, {{3, 4}, {5, 6}}},
        Case {"dottedCapitalI", "\u0130 i\u0307 i", "\u0130", literal, {{0, 2}, {3, 6}}},
        Case {"dotlessI", "\u0130 i I \u0131", "\u0131", literal, {{7, 9}}},
        Case {"kelvinSign", "k K \u212A", "k", literal, {{0, 1}, {2, 3}, {4, 7}}},
        // The Kelvin sign is a K in NFC, so it matches one even when matching case.
        Case {"kelvinSignIsK", "k K \u212A", "K", exact, {{2, 3}, {4, 7}}},
        // A singleton decomposition: the Greek question mark is a semicolon in NFC.
        Case {"greekQuestionMark", "a;b\u037E", ";", exact, {{1, 2}, {3, 5}}},
        Case {"finalSigma", "\u03C3\u03C2\u03A3", "\u03C3", literal, {{0, 2}, {2, 4}, {4, 6}}},
        Case {"precomposedFindsDecomposed", "\u00E9 e\u0301", "\u00E9", exact, {{0, 2}, {3, 6}}},
        Case {"decomposedFindsPrecomposed", "\u00E9 e\u0301", "e\u0301", literal, {{0, 2}, {3, 6}}},
        Case {"baseLetterAloneIsNoMatch", "e\u0301 \u00E9 e", "e", literal, {{7, 8}}},
        // Marks in either canonical order, composing into one letter.
        Case {"twoMarks", "e\u0323\u0302 e\u0302\u0323 \u1EC7", "\u1EC6", literal,
            {{0, 5}, {6, 11}, {12, 15}}},
        Case {"markOnLetterWithoutComposite", "q\u0323 q", "q", literal, {{4, 5}}},
        Case {"emoji", "x\U0001F600y\U0001F600", "\U0001F600", literal, {{1, 5}, {6, 10}}},
        Case {"invalidBytesMatchNothing", "\xE2\x84 k\xF0\x9F\x98 \xC3", "k", literal, {{3, 4}}},
        Case {"invalidQuery", "a\xFF", "\xFF", literal, {}},
        Case {"emptyQuery", "abc", "", literal, {}},
        Case {"lineBreakInQuery", "a\nb", "a\nb", literal, {}},
        Case {"lineBreakInQueryWhole", "a\nb", "a\nb", literal, {{0, 3}}, Subject::whole},
        Case {"unitStartsTheText", "\u0301a", "a", literal, {{2, 3}}, Subject::whole}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(WholeWord, TextMatcherRule,
    testing::Values(
        Case {"words", "name names rename name", "name", word, {{0, 4}, {18, 22}}, Subject::whole},
        Case {"punctuation", "\"name\": x,name-y (NAME)", "name", word,
            {{1, 5}, {10, 14}, {18, 22}}, Subject::whole},
        // Within a word by the rules: "a.b", "a_b", "a1".
        Case {"joinedByRules", "x.name name_x name1", "name", word, {}, Subject::whole},
        Case {"cjkDictionary", "\u4ECA\u5929\u5929\u6C14\u5F88\u597D", "\u5929\u6C14", word,
            {{6, 12}}, Subject::whole},
        Case {"cjkAcrossWords", "\u4ECA\u5929\u5929\u6C14\u5F88\u597D", "\u5929\u5929", word, {},
            Subject::whole},
        Case {"regexRejectedMatchLooksFurther", "cat concat cats", "cat\\w*", wordRegex,
            {{0, 3}, {11, 15}}, Subject::whole}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(RegularExpression, TextMatcherRule,
    testing::Values(Case {"groups", "ababx ab", "(ab)+", regex, {{0, 4}, {6, 8}}, Subject::whole},
        Case {"alternation", "name nume nome", "n(?:a|u)me", regex, {{0, 4}, {5, 9}}},
        Case {"caseInsensitive", "Name name", "name", regex, {{0, 4}, {5, 9}}, Subject::whole},
        Case {"matchCase", "Name name", "name", exactRegex, {{5, 9}}, Subject::whole},
        Case {"anchorsPerLine", "ab\nab\r\nab", "^a|b$", regex,
            {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {7, 8}, {8, 9}}},
        Case {"anchorsWhole", "ab\nab", "^a|b$", regex, {{0, 1}, {4, 5}}, Subject::whole},
        Case {"neverAcrossALine", "a\nb a b", "a\\sb", regex, {{4, 7}}},
        Case {"paragraphSeparatorEndsALine", "a\u2029a", "a$", regex, {{0, 1}, {4, 5}}},
        Case {"unicodeClasses", "abc\u00D1O\u00D1Odef \u6F22\u5B57", "\\p{Lu}+|\\p{Han}+",
            exactRegex, {{3, 9}, {13, 19}}},
        Case {"emptyMatchesSkipped", "baab", "a*", regex, {{1, 3}}},
        Case {"offsetsAreBytes", "\u00F1a\u00F1a", "\u00D1A", regex, {{0, 3}, {3, 6}}}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The compared form of a text, as a query's.
std::string form(const std::string &text, const MatchOptions &options)
{
    return text.empty() ? std::string() : TextMatcher::make(text, options)->key();
}

// Literal matches by brute force: a match is a stretch whose compared form is the query's, cut
// before characters that start a letter (ICU's NFC boundary: a mark stays with its letter) where
// the text splits without changing its compared form; leftmost first, then after it.
Ranges reference(const std::string &text, const std::string &query, const MatchOptions &options)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    const std::string whole = form(text, options);
    const std::string key = form(query, options);
    auto splits = [&](std::size_t at) {
        if (at == text.size())
            return true;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            return false;
        const icu::UnicodeString next = icu::UnicodeString::fromUTF8(text.substr(at, 4));
        return (at == 0 || nfc->hasBoundaryBefore(next.char32At(0)))
            && form(text.substr(0, at), options) + form(text.substr(at), options) == whole;
    };
    Ranges out;
    for (std::size_t p = 0; p < text.size();) {
        std::size_t end = 0;
        if (splits(p)) {
            for (std::size_t j = p + 1; j <= text.size() && end == 0; ++j) {
                if (splits(j) && form(text.substr(p, j - p), options) == key)
                    end = j;
            }
        }
        if (end != 0) {
            out.emplace_back(p, end);
            p = end;
        } else {
            ++p;
        }
    }
    return out;
}

// The scan's shortcuts (ASCII runs, bytes that cannot start a match, plain characters) against
// the brute force, on random texts of the characters where folding and NFC change lengths.
TEST(TextMatcherReference, AgreesOnRandomTexts)
{
    const std::vector<std::string> pieces {"s", "S", "\u00DF", "\u1E9E", "f", "i", "\uFB01", "I",
        "\u0130", "\u0131", "\u0307", "e", "\u0301", "\u00E9", "\u0323", "\u1EC7", "k", "\u212A",
        "n", "\u00F1", " ", "\u4E2D"};
    std::mt19937_64 random(7);
    auto pick = [&](std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i)
            out += pieces[random() % pieces.size()];
        return out;
    };
    for (int round = 0; round < 300; ++round) {
        const std::string text = pick(1 + random() % 14);
        const std::string query = pick(1 + random() % 3);
        for (const MatchOptions &options : {literal, exact}) {
            SCOPED_TRACE(testing::Message() << "text \"" << text << "\", query \"" << query
                                            << "\", match case " << options.matchCase);
            const auto matcher = TextMatcher::make(query, options);
            EXPECT_EQ(find(*matcher, text, Subject::whole), reference(text, query, options));
        }
    }
}

// The compared form of a literal query: what the text's units are compared with.
TEST(TextMatcherKey, IsTheFoldedNFCOfTheQuery)
{
    EXPECT_EQ(TextMatcher::make("Stra\u00DFE")->key(), "strasse");
    EXPECT_EQ(TextMatcher::make("E\u0301", exact)->key(), "\u00C9");
    EXPECT_EQ(TextMatcher::make("\u0130")->key(), "i\u0307");
    EXPECT_EQ(TextMatcher::make("\uFB01")->key(), "fi");
}

// Where ICU stops reading a wrong expression, in characters of the query.
TEST(TextMatcherPattern, ReportsWhereAnInvalidExpressionIsWrong)
{
    const struct
    {
        std::string query;
        std::size_t offset;
    } cases[] {{"a(b", 3}, {"\u00F1\u00F1[", 3}, {"a{2,1}", 6}, {"*a", 1}, {"\\p{Nope}", 8}};
    for (const auto &c : cases) {
        const auto matcher = TextMatcher::make(c.query, regex);
        ASSERT_FALSE(matcher.has_value()) << c.query;
        EXPECT_EQ(matcher.error().offset, c.offset) << c.query;
    }
    EXPECT_TRUE(TextMatcher::make("a(b", literal).has_value());
}

TEST(TextMatcherLimits, APathologicalExpressionStopsAtTheTimeLimit)
{
    MatchOptions options = regex;
    options.regexTimeLimit = 20;
    const auto matcher = TextMatcher::make("(a+)+b", options);
    ASSERT_TRUE(matcher.has_value());
    const std::string text = "aab\n" + std::string(64, 'a');
    std::vector<TextRange> found;
    EXPECT_EQ(matcher->findAll(text, found, Subject::eachLine), MatchOutcome::timedOut);
    EXPECT_EQ(found, (std::vector<TextRange> {{0, 3}})); // what came before is kept
}

TEST(TextMatcherLimits, TheStopTokenEndsARegexAttemptAndALiteralScan)
{
    MatchOptions options = regex;
    options.regexTimeLimit = 0; // none
    const auto pathological = TextMatcher::make("(a+)+b", options);
    std::stop_source source;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        source.request_stop();
    });
    std::vector<TextRange> found;
    EXPECT_EQ(
        pathological->findAll(std::string(64, 'a'), found, Subject::whole, source.get_token()),
        MatchOutcome::stopped);

    const auto plain = TextMatcher::make("x");
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(plain->findAll(std::string(4 << 20, 'x'), found, Subject::whole, stopped.get_token()),
        MatchOutcome::stopped);
}

} // namespace
} // namespace jsoncore

namespace jsoncore {
namespace {

// Each match's replacement, in order, joined by "|".
std::string replacements(const std::string &query, MatchOptions options, const std::string &text,
    const std::string &replacement)
{
    const auto matcher = TextMatcher::make(query, options);
    EXPECT_TRUE(matcher);
    const auto with = matcher->replacement(replacement);
    EXPECT_TRUE(with) << replacement;
    if (!with)
        return {};
    std::vector<TextRange> found;
    std::vector<std::string> replaced;
    matcher->findAll(text, found, Subject::eachLine, {}, *with, replaced);
    EXPECT_EQ(found.size(), replaced.size());
    std::string joined;
    for (const std::string &r : replaced)
        joined += (joined.empty() ? "" : "|") + r;
    return joined;
}

TEST(TextMatcherReplacement, ExpandsGroupReferencesOfAnExpression)
{
    const MatchOptions regex {.regularExpression = true};
    const struct
    {
        const char *query;
        const char *text;
        const char *replacement;
        const char *replaced;
    } cases[] {
        {"(\\w+)=(\\d+)", "a=1 bb=22", "$2:$1", "1:a|22:bb"},
        {"(\\w+)", "ab", "[$0]", "[ab]"},
        {"(?<key>\\w+)", "ab cd", "<${key}>", "<ab>|<cd>"},
        // As many digits as name a group: with one group, "$10" is group 1 then "0".
        {"(a)", "a", "$10", "a0"},
        {"(a)|(b)", "ab", "[$2]", "[]|[b]"}, // a group that took no part is empty
        {"a", "a", "\\$1 \\\\ \\u00F1", "$1 \\ \u00F1"},
        {"(ñ)", "Ñ ñ", "$1$1", "ÑÑ|ññ"}, // the text's own bytes, case kept
        {"x", "x", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(replacements(c.query, regex, c.text, c.replacement), c.replaced) << c.query;
    // A literal query's replacement is the text as typed.
    EXPECT_EQ(replacements("a", {}, "a A", "$1\\"), "$1\\|$1\\");
    EXPECT_EQ(replacements("a", {.wholeWord = true}, "a ab a", "b"), "b|b");
}

TEST(TextMatcherReplacement, ReportsWhereAReferenceIsWrong)
{
    const struct
    {
        const char *query;
        const char *replacement;
        std::size_t offset;
    } cases[] {
        {"(a)", "x$", 1},
        {"(a)", "ñ$x", 1},
        {"a", "$1", 0}, // no group 1
        {"(?<k>a)", "${nope}", 0},
        {"(a)", "${", 0},
    };
    for (const auto &c : cases) {
        const auto matcher = TextMatcher::make(c.query, {.regularExpression = true});
        ASSERT_TRUE(matcher);
        const auto with = matcher->replacement(c.replacement);
        ASSERT_FALSE(with) << c.replacement;
        EXPECT_EQ(with.error().offset, c.offset) << c.replacement;
    }
}

} // namespace
} // namespace jsoncore

// The search's rule on named cases, then against a brute-force reference (decode everything,
// fold everything, scan each line) on random texts of several alphabets, whole and in ranges, on
// fresh stores and on edited ones whose pieces cut matches; the folding table exhaustively;
// stopping and progress.
#include "text/store/TextSearch.h"

#include "text/store/TextStore.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using corvid::TextMatch;
using corvid::TextSearch;
using corvid::TextSnapshot;
using corvid::TextStore;

TextSnapshot snapshotOf(std::string text)
{
    TextStore store(std::make_shared<const std::string>(std::move(text)));
    return store.snapshot();
}

// The matches starting at `starts`, with the ends the search gives them.
std::vector<TextMatch> withEnds(
    const TextSearch &search, const TextSnapshot &text, const std::vector<std::size_t> &starts)
{
    std::vector<TextMatch> matches;
    for (const std::size_t begin : starts)
        matches.push_back(search.matchAt(text, begin));
    return matches;
}

std::vector<std::pair<std::size_t, std::size_t>> pairs(const std::vector<TextMatch> &matches)
{
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const TextMatch &m : matches)
        out.emplace_back(m.begin, m.end);
    return out;
}

// Each code point's folding and start; -1 for a byte that starts no valid sequence.
struct Decoded
{
    std::vector<std::int32_t> folded;
    std::vector<std::size_t> starts; // one more: the end
};

Decoded decodeAll(const std::string &s)
{
    Decoded d;
    std::int32_t at = 0;
    const auto length = std::int32_t(s.size());
    while (at < length) {
        d.starts.push_back(std::size_t(at));
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t *>(s.data()), at, length, c);
        d.folded.push_back(c < 0 ? -1 : u_foldCase(c, U_FOLD_CASE_DEFAULT));
    }
    d.starts.push_back(s.size());
    return d;
}

std::vector<TextMatch> reference(const std::string &text, const std::string &needle)
{
    const Decoded n = decodeAll(needle);
    std::vector<TextMatch> found;
    for (const std::int32_t c : n.folded) {
        if (c < 0 || c == '\n' || c == '\r' || c == 0x2029)
            return found;
    }
    if (n.folded.empty())
        return found;
    const std::size_t m = n.folded.size();
    for (std::size_t lineStart = 0; lineStart <= text.size();) {
        const std::size_t lf = text.find('\n', lineStart);
        const std::size_t lineEnd = lf == std::string::npos ? text.size() : lf;
        const Decoded line = decodeAll(text.substr(lineStart, lineEnd - lineStart));
        for (std::size_t i = 0; i + m <= line.folded.size();) {
            if (std::equal(n.folded.begin(), n.folded.end(), line.folded.begin() + i)) {
                found.push_back({lineStart + line.starts[i], lineStart + line.starts[i + m]});
                i += m;
            } else {
                ++i;
            }
        }
        lineStart = lineEnd + 1;
    }
    return found;
}

struct Case
{
    const char *name;
    std::string text;
    std::string needle;
    std::vector<std::pair<std::size_t, std::size_t>> matches;
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class TextSearchRule : public testing::TestWithParam<Case>
{ };

TEST_P(TextSearchRule, FindsExactlyTheseMatches)
{
    const Case &c = GetParam();
    const TextSnapshot text = snapshotOf(c.text);
    const TextSearch search(c.needle);
    EXPECT_EQ(search.findAll(text), corvid::findAll(text, c.needle));
    EXPECT_EQ(pairs(withEnds(search, text, search.findAll(text))), c.matches);
    EXPECT_EQ(pairs(reference(c.text, c.needle)), c.matches); // the reference agrees
}

INSTANTIATE_TEST_SUITE_P(Cases, TextSearchRule,
    testing::Values(Case {"caseInsensitive", "Clave: clave", "CLAVE", {{0, 5}, {7, 12}}},
        Case {"noOverlap", "aaaaa", "aa", {{0, 2}, {2, 4}}},
        Case {"accentedCapitals", "año, AÑO", "año", {{0, 4}, {6, 10}}},
        // Simple folding: the Kelvin sign folds to k, a final sigma to sigma, capital sharp s
        // to sharp s; a match then differs in bytes from the needle.
        Case {"kelvinSign", "k K \u212A", "k", {{0, 1}, {2, 3}, {4, 7}}},
        Case {"finalSigma", "\u03C3\u03C2\u03A3", "\u03C3", {{0, 2}, {2, 4}, {4, 6}}},
        Case {"capitalSharpS", "\u00DF \u1E9E ss", "\u00DF", {{0, 2}, {3, 6}}},
        Case {"sharpSIsNotSs", "stra\u00DFe strasse", "strasse", {{8, 15}}},
        // Dotted capital I has no simple folding; dotless i is a letter of its own.
        Case {"turkishDottedI", "\u0130 i I \u0131", "\u0130", {{0, 2}}},
        Case {"turkishPlainI", "\u0130 i I \u0131", "i", {{3, 4}, {5, 6}}},
        Case {"decomposedIsOtherCodePoints", "\u00E9 e\u0301", "\u00E9", {{0, 2}}},
        Case {"combiningAccentAlone", "\u00E9 e\u0301", "\u0301", {{4, 6}}},
        Case {"emoji", "x\U0001F600y\U0001F600", "\U0001F600", {{1, 5}, {6, 10}}},
        Case {"beforeCrLf", "ab\r\nab", "b", {{1, 2}, {5, 6}}},
        Case {"lineFeedInNeedle", "a\nb", "a\nb", {}},
        Case {"carriageReturnInNeedle", "a\rb", "a\rb", {}},
        Case {"paragraphSeparatorInNeedle", "a\u2029b", "a\u2029b", {}},
        Case {"lineSeparatorIsContent", "a\u2028b", "a\u2028b", {{0, 5}}},
        Case {"neverAcrossALine", "ab\nab", "bab", {}}, Case {"emptyNeedle", "abc", "", {}},
        Case {"emptyText", "", "a", {}}, Case {"invalidNeedle", "a\xFF", "\xFF", {}},
        // A byte that starts no sequence is a character that matches nothing.
        Case {"invalidBytesInText", "\xE2\x84 k\xF0\x9F\x98 \xC3", "k", {{3, 4}}},
        Case {"needleLongerThanText", "ab", "abc", {}}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The end of a match asked for by its start; nothing where none starts.
TEST(TextSearchMatchAt, GivesTheEndOfTheMatchStartingThere)
{
    const TextSnapshot text = snapshotOf("x \u212A\u212A y");
    const TextSearch search("kk");
    EXPECT_EQ(search.matchAt(text, 2), (TextMatch {2, 8}));
    EXPECT_EQ(search.matchAt(text, 0), (TextMatch {0, 0}));
    EXPECT_EQ(search.matchAt(text, 5), (TextMatch {5, 5})); // the second sign alone
    EXPECT_EQ(search.matchAt(text, 99), (TextMatch {99, 99}));
    EXPECT_EQ(search.maxMatchBytes(), 6u);
}

struct Alphabet
{
    const char *name;
    std::vector<std::string> pieces;
};

class Random
{
public:
    explicit Random(std::uint64_t seed) : engine_(seed) { }
    std::size_t below(std::size_t n) { return std::size_t(engine_() % n); }

private:
    std::mt19937_64 engine_;
};

std::string pick(const Alphabet &a, Random &random, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += a.pieces[random.below(a.pieces.size())];
    return out;
}

bool isBoundary(const std::string &s, std::size_t at)
{
    return at == s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

std::size_t boundaryAtOrBefore(const std::string &s, std::size_t at)
{
    while (!isBoundary(s, at))
        --at;
    return at;
}

void PrintTo(const Alphabet &a, std::ostream *out)
{
    *out << a.name;
}

class TextSearchReference : public testing::TestWithParam<Alphabet>
{ };

// Needles taken from the text itself (so that there are matches) and made up from the
// alphabet; texts fresh from a file, and edited into many pieces so that chunk boundaries cut
// through matches and through code points' neighbours.
TEST_P(TextSearchReference, AgreesOnRandomTexts)
{
    const Alphabet &alphabet = GetParam();
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        Random random(seed);
        std::string text = pick(alphabet, random, 20 + random.below(400));
        TextStore store(std::make_shared<const std::string>(text));
        if (seed % 2 == 0) {
            for (int edit = 0; edit < 80; ++edit) {
                const std::size_t at = boundaryAtOrBefore(text, random.below(text.size() + 1));
                if (random.below(3) == 0 && at < text.size()) {
                    const std::size_t end
                        = boundaryAtOrBefore(text, std::min(text.size(), at + random.below(6)));
                    store.erase(at, end - at);
                    text.erase(at, end - at);
                } else {
                    const std::string inserted = pick(alphabet, random, 1 + random.below(3));
                    store.insert(at, inserted);
                    text.insert(at, inserted);
                }
            }
        }
        const TextSnapshot snapshot = store.snapshot();
        ASSERT_EQ(snapshot.text(), text);
        for (int n = 0; n < 12; ++n) {
            std::string needle;
            if (n % 2 == 0 && !text.empty()) {
                const std::size_t from = boundaryAtOrBefore(text, random.below(text.size()));
                const std::size_t to
                    = boundaryAtOrBefore(text, std::min(text.size(), from + 1 + random.below(8)));
                needle = text.substr(from, std::max(to, from + 1) - from);
                needle.resize(boundaryAtOrBefore(needle, needle.size()));
            } else {
                needle = pick(alphabet, random, 1 + random.below(3));
            }
            SCOPED_TRACE(testing::Message()
                << "seed " << seed << ", needle \"" << needle << "\", text \"" << text << "\"");
            const TextSearch search(needle);
            EXPECT_EQ(
                withEnds(search, snapshot, search.findAll(snapshot)), reference(text, needle));

            // A range scanned from a line start finds what the reference finds in it alone.
            const std::size_t line = random.below(snapshot.lineCount());
            const std::size_t from = snapshot.lineStart(line);
            const std::size_t to
                = boundaryAtOrBefore(text, from + random.below(text.size() - from + 1));
            std::vector<TextMatch> inRange = reference(text.substr(from, to - from), needle);
            for (TextMatch &m : inRange) {
                m.begin += from;
                m.end += from;
            }
            EXPECT_EQ(withEnds(search, snapshot, search.findAll(snapshot, from, to)), inRange)
                << "range " << from << ".." << to;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Alphabets, TextSearchReference,
    testing::Values(Alphabet {"ascii", {"a", "A", "b", "B", "ab", " ", "k", "K", "s", "S"}},
        Alphabet {"accents",
            {"e", "E", "\u00E9", "\u00C9", "e\u0301", "\u0301", "\u00F1", "\u00D1", "n", " "}},
        Alphabet {"sharpS", {"s", "S", "ss", "\u00DF", "\u1E9E", "\u017F", "t", " "}},
        Alphabet {"turkishI", {"i", "I", "\u0130", "\u0131", "\u0069\u0307", "\u0307", "x"}},
        Alphabet {"emoji",
            {"\U0001F600", "\U0001F601", "\U0001F44D\U0001F3FD", "\u200D", "\u2764\uFE0F", "a",
                "\U00010400", "\U00010428"}},
        Alphabet {"lineEnds", {"a", "A", "\r\n", "\n", "\r", "\u2028", "\u2029", "b", " "}},
        Alphabet {"kelvinAndSigma",
            {"k", "K", "\u212A", "\u03C3", "\u03C2", "\u03A3", "\u00B5", "\u03BC", "\u039C"}}),
    [](const testing::TestParamInfo<Alphabet> &info) { return std::string(info.param.name); });

// The first byte of every code point that can start a match comes from this table: a code
// point missing from its folding's list would be skipped by the scan.
TEST(TextSearchFolding, ListsEveryCodePointOnce)
{
    std::map<char32_t, std::size_t> members;
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ++members[char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT))];
    std::size_t listed = 0;
    for (const auto &[folded, count] : members) {
        const std::vector<char32_t> list = TextSearch::foldingTo(folded);
        ASSERT_EQ(list.size(), count) << std::hex << std::uint32_t(folded);
        for (const char32_t c : list)
            ASSERT_EQ(char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT)), folded);
        listed += list.size();
    }
    EXPECT_EQ(listed, 0x110000u);
    EXPECT_EQ(TextSearch::foldingTo(U'k'), (std::vector<char32_t> {U'K', U'k', U'\u212A'}));
}

std::string manyLines(std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += "  \"clave\": \"valor\",\n";
    return text;
}

TEST(TextSearchProgress, ReportsGrowingPrefixesOfTheResult)
{
    const TextSnapshot text = snapshotOf(manyLines(5 * TextSearch::progressBytes));
    const TextSearch search("valor");
    const std::vector<std::size_t> all = search.findAll(text);
    ASSERT_FALSE(all.empty());

    std::vector<std::size_t> scanned;
    std::vector<std::size_t> counts;
    const std::vector<std::size_t> again
        = search.findAll(text, {}, [&](std::span<const std::size_t> found, std::size_t at) {
              EXPECT_TRUE(std::equal(found.begin(), found.end(), all.begin()));
              if (!found.empty()) {
                  EXPECT_LE(search.matchAt(text, found.back()).end, at);
              }
              scanned.push_back(at);
              counts.push_back(found.size());
          });
    EXPECT_EQ(again, all);
    ASSERT_GE(scanned.size(), 4u);
    EXPECT_TRUE(std::is_sorted(scanned.begin(), scanned.end()));
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
}

TEST(TextSearchProgress, StopsWhenAsked)
{
    const TextSnapshot text = snapshotOf(manyLines(5 * TextSearch::progressBytes));
    const TextSearch search("clave");
    const std::vector<std::size_t> all = search.findAll(text);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_LT(search.findAll(text, stopped.get_token()).size(), all.size() / 4);

    // Asked from the first report: what was found up to there, a prefix of the whole result.
    std::stop_source stop;
    const std::vector<std::size_t> partial = search.findAll(text, stop.get_token(),
        [&](std::span<const std::size_t>, std::size_t) { stop.request_stop(); });
    EXPECT_LT(partial.size(), all.size() / 2);
    EXPECT_FALSE(partial.empty());
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), all.begin()));
}

} // namespace

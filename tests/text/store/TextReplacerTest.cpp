// Replacing in a snapshot equals replacing, by hand, the matcher's own matches in the whole text
// read line by line: on random texts with every kind of line end, fresh and edited into many
// pieces; the changed stretch it reports frames exactly what differs; stopped, nothing changes.
#include "text/store/TextReplacer.h"

#include "text/store/TextStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stop_token>
#include <string>
#include <vector>

namespace {

using corvid::ReplacedText;
using corvid::replaceMatches;
using corvid::TextStore;
using jsoncore::MatchOptions;
using jsoncore::MatchOutcome;
using jsoncore::TextMatcher;

// The three bytes EF BB BF form one code point, which can land anywhere in the text here and not
// just at its start.
const std::vector<std::string> alphabet {
    "a", "A", "ab", "\u00E9", " ", "\n", "\r\n", "\r", "\xEF\xBB\xBF", ".", "\u4E2D"};

std::string pick(std::mt19937_64 &random, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += alphabet[random() % alphabet.size()];
    return out;
}

// The matcher's own matches and replacements over the whole text, stitched by hand.
std::string replacedByHand(
    const TextMatcher &matcher, const std::string &text, const TextMatcher::Replacement &with)
{
    std::vector<jsoncore::TextRange> found;
    std::vector<std::string> replacements;
    // Fills both lists in step: the replacement at index i belongs to the match at index i.
    matcher.findAll(text, found, jsoncore::Subject::eachLine, {}, with, replacements);
    std::string out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // Copies the untouched text since the last match, then the replacement. This needs matches
        // in ascending order without overlap, or the length would wrap. For "a b a" and "xyz" it
        // builds "xyz", then " b xyz", and the tail after the loop is empty.
        out.append(text, at, found[i].begin - at).append(replacements[i]);
        at = found[i].end;
    }
    return out.append(text, at);
}

struct Query
{
    const char *text;
    MatchOptions options;
    const char *replacement;
};

TEST(TextReplacer, equalsReplacingTheMatchesOfTheWholeText)
{
    const Query queries[] {
        {"a", {}, "xyz"},
        {"ab", {.matchCase = true}, ""},
        {"a", {.wholeWord = true}, "\r\n"},
        {"([a\u00E9]+)(b?)", {.regularExpression = true}, "<$2$1>"},
    };
    std::mt19937_64 random(15);
    for (int round = 0; round < 40; ++round) {
        const std::string original = pick(random, 200);
        TextStore store(std::make_shared<const std::string>(original));
        // Edited into pieces, so that matches and CR LF pairs straddle them.
        for (int edit = 0; edit < 20; ++edit) {
            const std::string text = store.current().text();
            // Moves forward to the next boundary, or to the end of the text, so an insertion never
            // splits a code point. It can still come between a CR and its LF.
            std::size_t at = random() % (text.size() + 1);
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                ++at;
            store.insert(at, pick(random, 2));
        }
        // Taken once for all the queries: results are never written back to the store, so each
        // query starts from this same text.
        const std::string before = store.current().text();
        for (const Query &query : queries) {
            const auto matcher = TextMatcher::make(query.text, query.options);
            ASSERT_TRUE(matcher);
            const auto with = matcher->replacement(query.replacement);
            ASSERT_TRUE(with);
            const ReplacedText r = replaceMatches(*matcher, store.snapshot(), *with);
            const std::string expected = replacedByHand(*matcher, before, *with);
            ASSERT_EQ(r.outcome, MatchOutcome::complete);
            // With no match, `after` is left empty instead of repeating the text, so the count has
            // to be looked at before `after` is used.
            if (r.count == 0) {
                EXPECT_EQ(expected, before);
                EXPECT_TRUE(r.after.empty());
                continue;
            }
            const std::string after = r.after.text();
            ASSERT_EQ(after, expected) << query.text << " in round " << round;
            // One stretch covers all the changes, measured in bytes. If "a b a" becomes "xyz b
            // xyz" and the stretch is the whole text, that is 5 - 5 + 9 = 9. The two checks below
            // require the bytes on either side of it to be unchanged.
            ASSERT_EQ(after.size(), before.size() - r.removed + r.inserted);
            EXPECT_EQ(after.substr(0, r.from), before.substr(0, r.from));
            EXPECT_EQ(after.substr(r.from + r.inserted), before.substr(r.from + r.removed));
            // Line feeds alone separate lines in this count: a CR LF pair counts once, through its
            // LF, and a lone CR not at all.
            EXPECT_EQ(
                r.after.lineCount(), std::size_t(std::count(after.begin(), after.end(), '\n')) + 1);
        }
    }
}

TEST(TextReplacer, aStoppedReplacementChangesNothing)
{
    TextStore store(std::make_shared<const std::string>("a a a"));
    std::stop_source stop;
    stop.request_stop();
    const auto matcher = TextMatcher::make("a");
    const ReplacedText r
        = replaceMatches(*matcher, store.snapshot(), *matcher->replacement("b"), stop.get_token());
    EXPECT_EQ(r.outcome, MatchOutcome::stopped);
    // Unlike a stopped search, which may keep what it found, a stopped replacement gives no
    // partial text: the count is zero and `after` is empty.
    EXPECT_EQ(r.count, 0u);
    EXPECT_TRUE(r.after.empty());
}

} // namespace

// Finding in a snapshot equals the matcher's own reading of the whole text, line by line: on
// random texts, fresh and edited into many pieces so that piece ends cut lines, matches and
// code points; over ranges; stopped.
#include "text/store/TextFinder.h"

#include "text/store/TextStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using corvid::findMatches;
using corvid::TextMatch;
using corvid::TextSnapshot;
using corvid::TextStore;
using jsoncore::MatchOptions;
using jsoncore::MatchOutcome;
using jsoncore::TextMatcher;

// Entries are whole code points, so any sequence of them is valid UTF-8. A "\r" that lands before
// a "\n" forms a CR LF pair too, possibly across two pieces.
const std::vector<std::string> alphabet {"a", "A", "b", "e\u0301", "\u00E9", "\u00DF", "ss", "S",
    " ", "\n", "\r\n", "\r", "\u2029", "\u4E2D", ".", "_"};

std::string pick(std::mt19937_64 &random, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += alphabet[random() % alphabet.size()];
    return out;
}

// The matcher over the text as one string, shifted to `from`.
std::vector<TextMatch> expected(
    const TextMatcher &matcher, const std::string &text, std::size_t from)
{
    std::vector<jsoncore::TextRange> found;
    matcher.findAll(text, found, jsoncore::Subject::eachLine);
    std::vector<TextMatch> out;
    // The matcher's ranges count from the start of the string it was given. With `from` at 12, a
    // match at 3 to 5 becomes 15 to 17.
    for (const auto &r : found)
        out.push_back({from + r.begin, from + r.end});
    return out;
}

TEST(TextFinder, AgreesWithTheMatcherOnTheWholeText)
{
    // `\s*` could take in a line end, and `^` and `$` depend on where a line begins and ends, so
    // this query tells reading line by line from reading the text as one subject.
    const std::vector<std::pair<std::string, MatchOptions>> queries {{"a", {}}, {"ss", {}},
        {"\u00E9", {.matchCase = true}}, {"ab", {.wholeWord = true}},
        {"a\\s*b|^S|\u00DF$", {.regularExpression = true}},
        {"[ab]+", {.wholeWord = true, .regularExpression = true}}};
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        std::mt19937_64 random(seed);
        std::string text = pick(random, 50 + random() % 300);
        TextStore store(std::make_shared<const std::string>(text));
        for (int edit = 0; edit < 60; ++edit) {
            // Inserted between whole pieces of the alphabet: every offset found by searching.
            const std::string inserted = pick(random, 1 + random() % 3);
            // The two ends of the text are boundaries whatever it holds. The same insertion goes
            // into the plain string, which serves as the model for the comparison.
            const std::size_t at = random() % 2 ? 0 : text.size();
            store.insert(at, inserted);
            text.insert(at, inserted);
        }
        const TextSnapshot snapshot = store.snapshot();
        ASSERT_EQ(snapshot.text(), text);
        for (const auto &[query, options] : queries) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", query " << query);
            const auto matcher = TextMatcher::make(query, options);
            ASSERT_TRUE(matcher.has_value());
            const auto found = findMatches(*matcher, snapshot, 0, snapshot.size());
            EXPECT_EQ(found.outcome, MatchOutcome::complete);
            EXPECT_EQ(found.matches, expected(*matcher, text, 0));
            const std::size_t from = snapshot.lineStart(random() % snapshot.lineCount());
            // Stops halfway along the line, perhaps inside a match or a code point: a line of 7
            // bytes starting at 20 gives the range 20 to 23. An empty line gives an empty range.
            const std::size_t to = from + (snapshot.lineEnd(snapshot.lineOf(from)) - from) / 2;
            // The matcher sees the cut-out bytes alone, so text after `to` must not influence what
            // is found.
            EXPECT_EQ(findMatches(*matcher, snapshot, from, to).matches,
                expected(*matcher, text.substr(from, to - from), from));
        }
    }
}

TEST(TextFinder, ReturnsWhatItFoundWhenStopped)
{
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "{\"name\": 1}\n";
    TextStore store(std::make_shared<const std::string>(text));
    const auto matcher = TextMatcher::make("name");
    std::stop_source stop;
    // Requested before the search starts, so the outcome does not depend on timing. Some matches
    // may still come back, but not all of them.
    stop.request_stop();
    const auto found = findMatches(*matcher, store.snapshot(), 0, text.size(), stop.get_token());
    EXPECT_EQ(found.outcome, MatchOutcome::stopped);
    EXPECT_LT(found.matches.size(), 200000u);
    // Each line holds the word once, so a full search finds one match a line. The same matcher is
    // used again, so the stopped search must have left nothing behind in it.
    EXPECT_EQ(findMatches(*matcher, store.snapshot(), 0, text.size()).matches.size(), 200000u);
}

} // namespace

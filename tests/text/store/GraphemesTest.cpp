/*
 * Checks the grapheme functions against ICU on random strings that mix ASCII with combining marks,
 * emoji and flags. One helper collects ICU's boundaries, the other those of `forward`, and both
 * give byte offsets without the leading 0. The expected results of `advance` and `lastBefore` are
 * worked out from ICU's list.
 */
#include "text/store/Graphemes.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace corvid;

// Every boundary ICU finds over the whole text at once: what the ASCII shortcut must reproduce.
std::vector<std::size_t> reference(const std::string &text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // A `UText` over UTF-8 makes ICU report byte offsets, so no conversion from UTF-16 is needed
    // before comparing.
    UText *ut
        = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    it->setText(ut, status);
    std::vector<std::size_t> out;
    // Iteration starts at 0 and `next()` moves on first, so 0 is not listed, the end of a
    // non-empty text is, and an empty text gives an empty list.
    for (std::int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        out.push_back(static_cast<std::size_t>(b));
    utext_close(ut);
    return out;
}

std::vector<std::size_t> boundaries(const std::string &text)
{
    std::vector<std::size_t> out;
    graphemes::forward(text, [&](std::size_t b) {
        out.push_back(b);
        return true;
    });
    return out;
}

TEST(GraphemesTest, AgreesWithICUOverMixedText)
{
    // Several pieces join up with their neighbours: "\r" followed by "\n" is one cluster, and a
    // lone combining mark attaches to an "a" before it. ASCII next to such pieces is where a
    // shortcut could go wrong.
    const char *pieces[] = {"a", "\r", "\n", "\r\n", "\t", "e\xCC\x81", "\xCC\x81", "\xE0\xA5\x80",
        "\xF0\x9F\x8E\x89", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xE2\x80\x8D",
        "\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8", "\xE1\x84\x80\xE1\x85\xA1", " ", "\"", "\xEF\xB8\x8F"};
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % std::size(pieces)];
        ASSERT_EQ(boundaries(text), reference(text)) << text;
        const auto all = reference(text);
        for (const std::size_t steps : {std::size_t(1), std::size_t(3), std::size_t(1000)}) {
            // Ranges from 1 to one past the size, a value no boundary reaches, so `advance` is
            // also tried with a limit that has no effect.
            const std::size_t limit = 1 + random() % (text.size() + 1);
            for (const bool final : {true, false}) {
                graphemes::Advance expected;
                for (const std::size_t b : all) {
                    // Without `final` the end of the text is not counted as a boundary. For "ab"
                    // with 1000 steps and limit 2, the result is 1 byte and 1 step, against 2 and
                    // 2 when final.
                    if (b == text.size() && !final)
                        break;
                    expected.reached = b;
                    if (++expected.taken == steps || b >= limit)
                        break;
                }
                const auto got = graphemes::advance(text, steps, limit, final);
                ASSERT_EQ(got.reached, expected.reached) << text << " " << steps << " " << limit;
                ASSERT_EQ(got.taken, expected.taken) << text << " " << steps << " " << limit;
            }
        }
        // The start of the last cluster is the last boundary but one: 1 for "ab", and 0 when the
        // text is a single cluster.
        const std::size_t expected = all.size() >= 2 ? all[all.size() - 2] : 0;
        ASSERT_EQ(graphemes::lastBefore(text), expected) << text;
    }
}

TEST(GraphemesTest, StopsWhenAsked)
{
    std::vector<std::size_t> seen;
    // The literal is split because a hex escape takes every hex digit that follows, so "\x81cd"
    // would be read as one escape. The accent belongs to the "b", hence boundaries at 1 and 4.
    graphemes::forward("ab\xCC\x81"
                       "cd",
        [&](std::size_t b) {
            seen.push_back(b);
            return seen.size() < 2;
        });
    EXPECT_EQ(seen, (std::vector<std::size_t> {1, 4}));
    EXPECT_EQ(boundaries(""), std::vector<std::size_t> {});
}

} // namespace

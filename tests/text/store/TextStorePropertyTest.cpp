// Random edit sequences from a seeded generator, checked step by step against a std::string by
// the session the fuzz target also runs (fuzz/TextStoreSession.h says what it checks). A failure
// names the seed, the step and every step before it.
#include "TextStoreSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using storecheck::StoreOp;

class RandomChoices final : public storecheck::StoreChoices
{
public:
    explicit RandomChoices(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) { }

    std::optional<StoreOp> operation() override
    {
        // Mostly edits, with undo and redo runs and a snapshot now and then.
        static constexpr StoreOp weighted[] {StoreOp::insert, StoreOp::insert, StoreOp::insert,
            StoreOp::insert, StoreOp::erase, StoreOp::erase, StoreOp::erase, StoreOp::replace,
            StoreOp::replace, StoreOp::undo, StoreOp::undo, StoreOp::redo, StoreOp::snapshot};
        return weighted[number() % std::size(weighted)];
    }
    std::uint64_t number() override
    {
        // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

// Texts past a few checkpoint intervals, one with many lines and one without any.
std::string manyLines()
{
    std::string text = "\xEF\xBB\xBF[\r\n";
    for (int i = 0; text.size() < 6000; ++i)
        text += std::string(std::size_t(i % 13), ' ') + "\"\u00F1\U0001F600\","
            + (i % 3 ? "\n" : "\r\n");
    return text + "]";
}

// Under the sanitizers every step costs ten times as much.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t steps = 500;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t steps = 500;
#else
constexpr std::size_t steps = 2000;
#endif
#else
constexpr std::size_t steps = 2000;
#endif

// One seed a test, so that CTest runs them side by side.
class TextStoreProperty : public testing::TestWithParam<std::uint64_t>
{ };

TEST_P(TextStoreProperty, RandomEditsAgreeWithAString)
{
    const struct
    {
        const char *name;
        std::string original;
    } originals[] {
        {"empty", ""},
        {"small with mixed line ends", "{\"a\": [1,\r\n2]\r\"b\u2028\": \"e\u0301\"}\n"},
        {"many lines", manyLines()},
        {"one long line",
            std::string(5000, 'a') + "\U0001F469\u200D\U0001F467" + std::string(1500, 'b')},
    };
    const std::uint64_t seed = GetParam();
    const auto &original = originals[seed % std::size(originals)];
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + original.name);
    RandomChoices choices(seed);
    if (auto failure = storecheck::runSession(original.original, choices, steps))
        ADD_FAILURE() << failure->property << "\n  " << failure->detail;
}

INSTANTIATE_TEST_SUITE_P(Seeds, TextStoreProperty, testing::Range<std::uint64_t>(1, 7));

} // namespace

// Random documents and random editing sessions from a seeded generator, checked step by step by
// the editing session that the fuzz target also runs (fuzz/EditSession.h says what it checks).
// A failure names the seed, the step and the steps before it.
#include <jsoncore/JSONScalar.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EditSession.h"
#include "TestSupport.h"

namespace jsoncore {
namespace {

using editcheck::EditOp;
using test::parseOK;
using test::repeat;

// A small generator of our own, so that a seed means the same sequence everywhere.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) { }

    std::uint64_t next()
    {
        // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    template<typename T>
    const T &pick(const std::vector<T> &items)
    {
        return items[below(items.size())];
    }

private:
    std::uint64_t state_;
};

// The texts the session offers a value field, without those invalid for the kind.
const std::vector<std::string> &validTexts(NodeKind kind)
{
    static const auto valid = [](NodeKind k) {
        std::vector<std::string> out;
        for (const std::string &text : editcheck::valueTexts(k))
            if (JSONScalar::isValid(text, k))
                out.push_back(text);
        return out;
    };
    static const std::vector<std::string> strings = valid(NodeKind::string);
    static const std::vector<std::string> numbers = valid(NodeKind::number);
    return kind == NodeKind::string ? strings : numbers;
}

// Pieces whose clusters straddle the 200-byte preview limit at any offset after a run of "a".
const std::vector<std::string> longPieces {"a", "\u20ac", "e\u0301", "\U0001F44D\U0001F3FD",
    "\U0001F1EA\U0001F1F8", "\r\n", "\u1100\u1161\u11A8", "a\u0301\u0301"};

std::string randomString(Random &random)
{
    if (random.chance(75))
        return random.pick(validTexts(NodeKind::string));
    std::string text = repeat("a", random.below(200));
    const std::string &piece = random.pick(longPieces);
    const std::size_t target = 190 + random.below(80);
    while (text.size() < target)
        text += piece;
    return text;
}

std::string randomValidScalar(Random &random, NodeKind kind)
{
    switch (kind) {
    case NodeKind::string:
        return randomString(random);
    case NodeKind::number:
        return random.pick(validTexts(NodeKind::number));
    case NodeKind::bool_:
        return random.chance(50) ? "true" : "false";
    default:
        return "";
    }
}

std::string jsonString(std::string_view text)
{
    return test::compact(JSONTree(NodeKind::string, text));
}

std::string randomScalarJSON(Random &random)
{
    static constexpr NodeKind kinds[] {
        NodeKind::number, NodeKind::bool_, NodeKind::null, NodeKind::string, NodeKind::string};
    const NodeKind kind = kinds[random.below(std::size(kinds))];
    const std::string text = randomValidScalar(random, kind);
    return kind == NodeKind::string ? jsonString(text) : kind == NodeKind::null ? "null" : text;
}

// Bounded depth, so recursion in the generator is harmless. Keys collide often, some only under
// canonical equivalence, and some are the keys that the operations generate themselves.
void randomValue(Random &random, std::string &out, int depth, int &budget)
{
    const bool container = depth < 6 && budget > 0 && random.chance(depth == 0 ? 90 : 40);
    if (!container) {
        out += randomScalarJSON(random);
        --budget;
        return;
    }
    const bool object = random.chance(60);
    // Sometimes more members than a pairwise duplicate search would suit.
    const std::size_t count = random.chance(12) ? 8 + random.below(6) : random.below(6);
    --budget;
    out += object ? '{' : '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        if (object)
            out += jsonString(random.pick(editcheck::allKeys())) + ':';
        randomValue(random, out, depth + 1, budget);
    }
    out += object ? '}' : ']';
}

std::string randomDocument(Random &random, int budget)
{
    std::string out;
    if (random.chance(5))
        return randomScalarJSON(random);
    randomValue(random, out, 0, budget);
    return out;
}

// Weighted operations, redo often right after undo as users do, and removals once the document
// is too large to check every step.
class RandomChoices final : public editcheck::EditChoices
{
public:
    explicit RandomChoices(Random &random) : random_(random) { }

    std::optional<EditOp> operation(const editcheck::SessionState &state) override
    {
        static constexpr std::pair<EditOp, int> weights[] {{EditOp::insert, 9},
            {EditOp::insertChild, 7}, {EditOp::paste, 5}, {EditOp::pasteChild, 4},
            {EditOp::duplicate, 7}, {EditOp::move, 10}, {EditOp::remove, 8},
            {EditOp::changeType, 10}, {EditOp::setKey, 10}, {EditOp::setValue, 8},
            {EditOp::toggleBool, 3}, {EditOp::expand, 8}, {EditOp::collapse, 6}, {EditOp::undo, 8},
            {EditOp::redo, 3}, {EditOp::reveal, 3}, {EditOp::refresh, 3}};
        int total = 0;
        for (const auto &[op, weight] : weights)
            total += weight;
        int roll = static_cast<int>(random_.below(static_cast<std::size_t>(total)));
        EditOp chosen = EditOp::insert;
        for (const auto &[op, weight] : weights) {
            if (roll < weight) {
                chosen = op;
                break;
            }
            roll -= weight;
        }
        if (state.canRedo && random_.chance(25))
            chosen = EditOp::redo;
        // The operations before remove add nodes.
        if (state.full && chosen < EditOp::remove)
            chosen = EditOp::remove;
        return chosen;
    }
    editcheck::Place place() override
    {
        if (random_.chance(5))
            return editcheck::Place::detached;
        return random_.chance(65) ? editcheck::Place::rows : editcheck::Place::live;
    }
    std::uint64_t number() override { return random_.next(); }
    editcheck::KeyChoice key() override
    {
        using From = editcheck::KeyChoice::From;
        const auto roll = random_.below(100);
        const From from = roll < 40 ? From::sibling
            : roll < 55             ? From::siblingVariant
            : roll < 85             ? From::pool
                                    : From::ownVariant;
        return {from, random_.chance(5), random_.next()};
    }
    bool recursive() override { return random_.chance(30); }
    bool refreshSentinel() override { return random_.chance(10); }
    std::string snippet() override { return randomDocument(random_, 8); }
    std::string valueText(NodeKind kind) override { return randomValidScalar(random_, kind); }

private:
    Random &random_;
};

TEST(EditPropertyTest, RandomEditsUndoExactlyAndKeepTheOutlineExact)
{
    constexpr std::uint64_t seeds = 80;
    constexpr std::size_t steps = 500;
    editcheck::SessionOptions options;
    options.growthLimit = 300;
    options.commitUnchanged = true;
    for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
        Random random(seed);
        std::string document = randomDocument(random, 20 + static_cast<int>(seed % 4) * 20);
        JSONTree tree = parseOK(document);
        RandomChoices choices(random);
        if (auto failure
            = editcheck::runSession(std::move(document), std::move(tree), choices, steps, options))
            ADD_FAILURE() << "seed " << seed << ": " << failure->property << "\n  "
                          << failure->detail;
    }
}

} // namespace
} // namespace jsoncore

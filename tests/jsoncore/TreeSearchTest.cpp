// The tree search against a listing made here: every live node in pre-order, its key when it is
// an object's member, then its scalar text, each matched alone. Random documents and queries,
// a named fixture for what is searched, the first match from an origin (the tree also cut into
// stretches searched side by side), and the stop token.
#include <jsoncore/TreeSearch.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {

// Declared in the namespace of `TreeMatch`, outside the unnamed one, because GoogleTest finds
// `PrintTo` by argument-dependent lookup; without it a failed comparison would show a match in a
// far less readable form.
void PrintTo(const TreeMatch &m, std::ostream *out)
{
    *out << "node " << m.node.raw << (m.inKey ? " key " : " value ") << m.range.begin << '-'
         << m.range.end;
}

namespace {

// The expected result, built without `findInTree`: it relies on `liveNodes` giving document order
// and puts a node's key matches before those in its value. The same matcher serves both sides, so
// a difference points to the walk and not to the matching.
std::vector<TreeMatch> listing(
    const JSONTree &tree, const TextMatcher &matcher, TreeSearchScope scope)
{
    std::vector<TreeMatch> all;
    for (NodeID node : test::liveNodes(tree)) {
        std::vector<TextRange> ranges;
        // The root has no parent, hence no key; an array's element has a parent but no key to
        // match.
        if (scope.keys && tree.parent(node) && tree.kind(*tree.parent(node)) == NodeKind::object)
            matcher.findAll(tree.key(node), ranges);
        for (TextRange r : ranges)
            all.push_back({node, true, r});
        // Without this, the key's ranges would be listed a second time as value matches when the
        // node is a container or values are out of scope.
        ranges.clear();
        const NodeKind kind = tree.kind(node);
        if (scope.values && kind != NodeKind::object && kind != NodeKind::array)
            matcher.findAll(kind == NodeKind::null ? "null" : tree.scalar(node), ranges);
        for (TextRange r : ranges)
            all.push_back({node, false, r});
    }
    return all;
}

// Writes a JSON text with an explicit stack instead of recursion. About eight in ten documents are
// a lone scalar, since the root is drawn like any other value. Keys are drawn with repetition, so
// an object may hold duplicates.
std::string randomDocument(std::mt19937 &random)
{
    static const char *const words[] {"name", "Name", "id", "nombre", "a b", "é", "naming"};
    static const char *const scalars[] {
        "1", "-2.5e3", "true", "false", "null", R"("name")", R"("Na\u006De x")", R"("1 name")"};
    auto pick = [&](auto &list) { return list[random() % std::size(list)]; };
    std::string text;
    std::vector<char> open; // the containers being written: '{' or '['
    // Kept in step with `open`: whether that container is still waiting for its first child, which
    // takes no comma.
    std::vector<bool> first;
    auto value = [&] {
        const unsigned roll = random() % 10;
        // At six open containers only scalars are drawn, which bounds the nesting.
        if (roll < 2 && open.size() < 6) {
            open.push_back(roll == 0 ? '{' : '[');
            first.push_back(true);
            text += open.back();
        } else {
            text += pick(scalars);
        }
    };
    value();
    while (!open.empty()) {
        // Closing is drawn before each child, so empty containers occur. A container gets three
        // children on average and about a fifth of them are containers, 0.6 new ones for each one
        // closed, so the loop runs out.
        if (random() % 4 == 0) {
            text += open.back() == '{' ? '}' : ']';
            open.pop_back();
            first.pop_back();
            continue;
        }
        if (!first.back())
            text += ',';
        // Must come before `value()`, which may push a new container and so change what `back()`
        // refers to.
        first.back() = false;
        if (open.back() == '{')
            text += std::string("\"") + pick(words) + "\":";
        value();
    }
    return text;
}

TEST(TreeSearch, MatchesEqualTheListingOnRandomDocuments)
{
    // A fixed seed, so that a failing round comes back on the next run.
    std::mt19937 random(15);
    static const char *const queries[] {"name", "NAME", "1", "e", "null", "a b", "na.e", "^\\d"};
    for (int round = 0; round < 300; ++round) {
        const std::string text = randomDocument(random);
        const JSONTree tree = test::parseOK(text);
        const std::string query = queries[random() % std::size(queries)];
        const MatchOptions options {.matchCase = random() % 2 == 0,
            .wholeWord = random() % 3 == 0,
            .regularExpression = random() % 3 == 0};
        const TreeSearchScope scope {.keys = random() % 4 != 0, .values = random() % 4 != 0};
        auto matcher = TextMatcher::make(query, options);
        ASSERT_TRUE(matcher);
        SCOPED_TRACE(text + " / " + query);
        std::vector<TreeMatch> found;
        EXPECT_EQ(findInTree(tree, *matcher, scope, found), MatchOutcome::complete);
        const std::vector<TreeMatch> want = listing(tree, *matcher, scope);
        EXPECT_EQ(found, want);

        // From a random origin: the first listed match in or after it.
        const std::vector<NodeID> nodes = test::liveNodes(tree);
        // Any live node may be the origin, including the root and nodes that match nothing.
        const NodeID origin = nodes[random() % nodes.size()];
        std::optional<TreeMatch> first;
        std::size_t firstIndex = 0;
        int reports = 0;
        std::atomic<std::size_t> progress = 0;
        // Emptied so that the comparison below cannot pass on the first search's results.
        found.clear();
        auto onFirst = [&](const TreeMatch &m, std::size_t index) {
            first = m;
            firstIndex = index;
            ++reports;
        };
        // Cut into stretches of a few nodes: searched side by side, reported in order.
        const std::size_t nodesPerPiece = 1 + random() % 8;
        findInTree(tree, *matcher, scope, found, {}, {origin, onFirst, &progress, nodesPerPiece});
        EXPECT_EQ(found, want);
        // The origin affects only what is reported first: the list and the final progress count
        // still cover the whole tree.
        EXPECT_EQ(progress.load(), want.size());
        const auto at = std::find(nodes.begin(), nodes.end(), origin) - nodes.begin();
        std::optional<TreeMatch> wanted;
        std::size_t wantedIndex = 0;
        for (const TreeMatch &m : want) {
            // Nodes are compared by their position in document order, not by their id.
            // `wantedIndex` counts the matches passed over: with three matches before the origin,
            // the reported index must be 3, its place in the full list.
            if (std::find(nodes.begin(), nodes.end(), m.node) - nodes.begin() >= at) {
                wanted = m;
                break;
            }
            ++wantedIndex;
        }
        // Both are empty when nothing matches from the origin on; in that case the callback must
        // not have run.
        EXPECT_EQ(first, wanted);
        if (wanted) {
            EXPECT_EQ(firstIndex, wantedIndex);
        }
        EXPECT_LE(reports, 1);
    }
}

TEST(TreeSearch, SearchesDecodedKeysAndScalarTexts)
{
    const JSONTree tree
        = test::parseOK(R"({"caf\u00e9":[null,true,"x\u00e9",12],"n":{"null":"nullish"}})");
    struct Case
    {
        const char *query;
        TreeSearchScope scope;
        // Node (its child positions from the root), in key. Not initializer lists: their arrays
        // would end with the table's initialization.
        std::vector<std::pair<std::vector<std::size_t>, bool>> matches;
    };
    // An empty scope searches keys and values alike. "null" is found in the null literal at {0,
    // 0}, then in the key and the value of {1, 0}, the key first.
    const Case cases[] {
        {"é", {}, {{{0}, true}, {{0, 2}, false}}},
        {"null", {}, {{{0, 0}, false}, {{1, 0}, true}, {{1, 0}, false}}},
        {"null", {.keys = false}, {{{0, 0}, false}, {{1, 0}, false}}},
        {"null", {.values = false}, {{{1, 0}, true}}},
        {"true", {}, {{{0, 1}, false}}},
        {"12", {}, {{{0, 3}, false}}},
        {"0", {}, {}}, // array positions are not keys
        {"n", {.values = false}, {{{1}, true}, {{1, 0}, true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        auto matcher = TextMatcher::make(c.query);
        std::vector<TreeMatch> found;
        findInTree(tree, *matcher, c.scope, found);
        std::vector<std::pair<NodeID, bool>> got;
        // The ranges are dropped here: this table checks which nodes match, in what order, and on
        // which side.
        for (const TreeMatch &m : found)
            got.emplace_back(m.node, m.inKey);
        std::vector<std::pair<NodeID, bool>> want;
        for (const auto &[path, inKey] : c.matches)
            want.emplace_back(test::nodeAt(tree, path), inKey);
        EXPECT_EQ(got, want);
    }
}

TEST(TreeSearch, PrecedesIsDocumentOrder)
{
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        const JSONTree tree = test::parseOK(randomDocument(random));
        const std::vector<NodeID> nodes = test::liveNodes(tree);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::size_t j = random() % nodes.size();
            // The order is strict: when `j` equals `i`, a node does not precede itself.
            EXPECT_EQ(precedes(tree, nodes[i], nodes[j]), i < j);
        }
    }
}

TEST(TreeSearch, StopsWhenAsked)
{
    std::string text = "[";
    for (int i = 0; i < 1000; ++i)
        text += R"({"name":"name"},)";
    // Each round of the loop leaves a comma behind, so a last element is needed for valid JSON;
    // "1" adds no match.
    text += "1]";
    const JSONTree tree = test::parseOK(text);
    auto matcher = TextMatcher::make("name");
    std::vector<TreeMatch> found;
    std::stop_source before;
    before.request_stop();
    // The stop is requested before the search starts, and one node per piece cuts the tree as
    // finely as possible; still no match may come out.
    EXPECT_EQ(findInTree(tree, *matcher, {}, found, before.get_token(),
                  {tree.root(), nullptr, nullptr, 1}),
        MatchOutcome::stopped);
    EXPECT_TRUE(found.empty());
    std::vector<TreeMatch> all;
    EXPECT_EQ(findInTree(tree, *matcher, {}, all), MatchOutcome::complete);
    // A thousand objects, each matching once in its key and once in its value.
    EXPECT_EQ(all.size(), 2000u);
}

} // namespace
} // namespace jsoncore

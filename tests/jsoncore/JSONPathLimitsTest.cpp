// JSONPath queries on hostile input: a query of a megabyte, ten thousand nested filters,
// parentheses or function calls, a million-level document, a regular expression that
// backtracks without end, and the stop token. Parsing and evaluation run on a 256 KiB stack,
// where one frame per level would crash the test.
#include <jsoncore/JSONPathQuery.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::repeat;
using test::runWithSmallStack;

constexpr std::size_t megabyte = 1 << 20;
constexpr std::size_t millionLevels = 1'000'000;

TEST(JSONPathLimits, MegabyteQueries)
{
    runWithSmallStack([] {
        const JSONTree tree = test::parseOK(R"({"a": {"a": 1}})");
        // Accepted: a long chain of segments, a long name, a long list of selectors.
        const std::string chain = "$" + repeat(".a", megabyte / 2);
        auto query = JSONPathQuery::parse(chain);
        ASSERT_TRUE(query.has_value());
        EXPECT_TRUE(query->evaluate(tree).empty());

        const std::string name = "$['" + repeat("x", megabyte) + "']";
        ASSERT_TRUE(JSONPathQuery::parse(name).has_value());

        const std::string list = "$.a[" + repeat("'a',", megabyte / 4) + "'a']";
        auto many = JSONPathQuery::parse(list);
        ASSERT_TRUE(many.has_value());
        EXPECT_EQ(many->evaluate(tree).size(), megabyte / 4 + 1);

        // Refused at the fault.
        const struct
        {
            std::string text;
            std::size_t offset;
        } refused[] = {
            {chain + " ", chain.size()},
            {"$[?" + repeat("(", megabyte) + "@.a]", megabyte + 6},
            {"$[?" + repeat("!", megabyte) + "@.a]", megabyte + 1}, // "!!" needs parentheses
            {"$" + repeat("[", megabyte), 2},
            {"$['" + repeat("x", megabyte), 2},
        };
        for (const auto &r : refused) {
            auto fault = JSONPathQuery::parse(r.text);
            ASSERT_FALSE(fault.has_value());
            EXPECT_EQ(fault.error().offset, std::int64_t(r.offset)) << fault.error().message;
        }
    });
}

constexpr std::size_t levels = 10'000;

TEST(JSONPathLimits, TenThousandNestedFilters)
{
    runWithSmallStack([] {
        // Each filter keeps the arrays that hold a further one, down to an object with "x".
        const JSONTree tree
            = test::parseOK(repeat("[", levels + 1) + R"({"x": 1})" + repeat("]", levels + 1));
        const std::string filters = "$" + repeat("[?@", levels) + "[?@.x]" + repeat("]", levels);
        auto query = JSONPathQuery::parse(filters);
        ASSERT_TRUE(query.has_value()) << query.error().message;
        EXPECT_EQ(query->evaluate(tree).size(), 1u);

        const JSONTree flat = test::parseOK(R"([{"a": 1}, {"a": 2}])");
        const std::string parens
            = "$[?" + repeat("(", levels) + "@.a == 2" + repeat(")", levels) + "]";
        auto grouped = JSONPathQuery::parse(parens);
        ASSERT_TRUE(grouped.has_value()) << grouped.error().message;
        EXPECT_EQ(grouped->evaluate(flat).size(), 1u);

        const std::string negations = "$[?" + repeat("!(", levels) + "@.a == 2"
            + repeat(")", levels) + "]"; // an even number of negations
        auto negated = JSONPathQuery::parse(negations);
        ASSERT_TRUE(negated.has_value()) << negated.error().message;
        EXPECT_EQ(negated->evaluate(flat).size(), 1u);

        const std::string calls
            = "$[?" + repeat("count(@[?", levels) + "@" + repeat("]) > 0", levels) + "]";
        auto counted = JSONPathQuery::parse(calls);
        ASSERT_TRUE(counted.has_value()) << counted.error().message;
        EXPECT_TRUE(counted->evaluate(flat).empty());

        // Unclosed at the very end.
        auto open = JSONPathQuery::parse("$" + repeat("[?@", levels));
        ASSERT_FALSE(open.has_value());
        EXPECT_EQ(open.error().offset, std::int64_t(1 + 3 * levels));
    });
}

TEST(JSONPathLimits, MillionLevelDocument)
{
    runWithSmallStack([] {
        const JSONTree tree
            = test::parseOK(repeat(R"({"a":)", millionLevels) + "1" + repeat("}", millionLevels));
        const auto everything = JSONPathQuery::parse("$..*")->evaluate(tree);
        EXPECT_EQ(everything.size(), millionLevels);
        EXPECT_EQ(tree.scalar(everything.back()), "1");
        EXPECT_EQ(JSONPathQuery::parse("$..a")->evaluate(tree).size(), millionLevels);
        EXPECT_EQ(JSONPathQuery::parse("$..[?@ == 1]")->evaluate(tree).size(), 1u);
        const JSONTree arrays
            = test::parseOK(repeat("[", millionLevels) + repeat("]", millionLevels));
        EXPECT_EQ(JSONPathQuery::parse("$..[?length(@) == 0]")->evaluate(arrays).size(), 1u);
        EXPECT_EQ(JSONPathQuery::parse("$[?@ == $[0]]")->evaluate(arrays).size(), 1u);
    });
}

// A pattern that backtracks exponentially stops at the time limit and counts as no match; the
// evaluation goes on, and another pattern in the same query still matches.
TEST(JSONPathLimits, RunawayRegularExpressionStops)
{
    std::string document = "[";
    for (int i = 0; i < 200; ++i)
        document += "\"" + repeat("a", 40) + "\",";
    document += "\"ok\"]";
    const JSONTree tree = test::parseOK(document);
    auto query = JSONPathQuery::parse(R"($[?match(@, "(a|aa)*b") || match(@, "o.")])");
    ASSERT_TRUE(query.has_value());
    const auto found = query->evaluate(tree);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(tree.scalar(found[0]), "ok");
}

// Segments that multiply a nodelist without end give up at a bound instead of exhausting memory:
// here each of the four would make the list 300 times longer, to eight billion nodes.
TEST(JSONPathLimits, NodelistsThatExplodeEndEarly)
{
    const JSONTree tree = test::parseOK(repeat("[", 30) + repeat("]", 30));
    const std::string tenfold = "..[0,0,0,0,0,0,0,0,0,0]";
    auto query = JSONPathQuery::parse("$" + repeat(tenfold, 4));
    ASSERT_TRUE(query.has_value());
    const auto found = query->evaluate(tree);
    EXPECT_LT(found.size(), std::size_t(300) * 300 * 300 * 300);
}

// A stop makes evaluate() return early with the nodes found so far: the start of the full list.
TEST(JSONPathLimits, StopTokenEndsEarlyWithAPrefix)
{
    const std::string many = "[" + repeat("[1, {\"a\": [2]}],", 50'000) + "0]";
    const struct
    {
        std::string document;
        const char *query;
    } cases[] = {
        {many, "$..*"},
        {many, "$..[?@.a]"},
        {many, "$[*][?count(@..*) > 1]"},
        // One comparison of two large equal subtrees, interrupted on the way.
        {"[" + many + "," + many + "]", "$[?@ == $[0]]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        const JSONTree tree = test::parseOK(c.document);
        auto query = JSONPathQuery::parse(c.query);
        ASSERT_TRUE(query.has_value());
        const auto all = query->evaluate(tree);
        std::stop_source stop;
        stop.request_stop();
        const auto some = query->evaluate(tree, stop.get_token());
        EXPECT_LT(some.size(), all.size());
        EXPECT_TRUE(std::equal(some.begin(), some.end(), all.begin()));
    }
}

} // namespace
} // namespace jsoncore

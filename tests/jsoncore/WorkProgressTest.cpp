/*
 * Checks that long jobs on JSON (parsing, writing, converting, expanding an outline) can report
 * progress and be stopped without changing their results. The tests mostly share one large text,
 * run a job with a WorkProgress or a stop token, and compare the result with that of the plain
 * call. A stopped job must give no result, and a stopped expansion must also leave its outline
 * untouched. Stops are requested before the job starts, so the outcome does not depend on timing.
 */
#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSerializer.h>
#include <jsoncore/JSONStyle.h>
#include <jsoncore/TreeOutline.h>
#include <jsoncore/WorkProgress.h>

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::parseOK;

// The stop is requested before the token is handed out. Later calls repeat the request, which has
// no further effect, so one source serves all the tests.
std::stop_token stoppedToken()
{
    static std::stop_source source;
    source.request_stop();
    return source.get_token();
}

// About 2.5 MB and 300,000 nodes, nested and keyed: past every job's polling interval (1 MiB
// of text, 65,536 values or rows), with containers at several depths.
const std::string &largeText()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and the tests share one copy.
    static const std::string text = [] {
        std::string s = "[";
        for (int i = 0; i < 50'000; ++i) {
            if (i > 0)
                s += ',';
            // Seven values per element: the object, its id, the tags array with two strings, the x
            // object and its null. With the outer array, 50,000 elements make 350,001.
            s += R"({"id":)" + std::to_string(i) + R"(,"tags":["a","b"],"x":{"y":null}})";
        }
        return s + "]";
    }();
    return text;
}

TEST(WorkProgressTest, FractionIsNoneUntilTheTotalIsKnownThenClamped)
{
    struct Case
    {
        std::uint64_t done, total;
        std::optional<double> fraction;
    };
    // A total of 0 means unknown, so 5 of 0 has no fraction, while 0 of 4 is a real 0.0. 9 of 4 is
    // held at 1.0. The quotients are exact in binary, so comparing with == is sound.
    for (const Case &c : {Case {0, 0, std::nullopt}, Case {5, 0, std::nullopt}, Case {0, 4, 0.0},
             Case {1, 4, 0.25}, Case {4, 4, 1.0}, Case {9, 4, 1.0}}) {
        WorkProgress progress;
        progress.done = c.done;
        progress.total = c.total;
        EXPECT_EQ(progress.fraction(), c.fraction) << c.done << "/" << c.total;
    }
}

TEST(WorkProgressTest, ParseReportsBytesAndReachesTheTotal)
{
    WorkProgress progress;
    const auto text = std::make_shared<const std::string>(largeText());
    auto tree = JSONParser::parse(text, {}, &progress);
    ASSERT_TRUE(tree);
    EXPECT_EQ(*tree, parseOK(largeText()));
    EXPECT_EQ(progress.total, text->size());
    EXPECT_EQ(progress.done, text->size());
}

TEST(WorkProgressTest, StoppableSerializerWritesTheSameTextAndCountsValues)
{
    const JSONTree tree = parseOK(largeText());
    for (const JSONStyle style : {JSONStyle::compact(), JSONStyle()}) {
        WorkProgress progress;
        const auto text = JSONSerializer::serialize(tree, std::nullopt, style, {}, &progress);
        ASSERT_TRUE(text);
        // The overload without a token returns the text itself and serves as the reference.
        EXPECT_EQ(*text, JSONSerializer::serialize(tree, std::nullopt, style));
        EXPECT_EQ(progress.total, std::uint64_t(tree.nodeCount()));
        EXPECT_EQ(progress.done, progress.total);
        EXPECT_FALSE(JSONSerializer::serialize(tree, std::nullopt, style, stoppedToken()));
    }
}

TEST(WorkProgressTest, StoppedContentConversionsAreCancelled)
{
    const JSONContent text(largeText());
    // Parsing is put off, so that parsed() and reformatted() below still have a parse to be
    // stopped in.
    const auto textOnly = JSONContent::fromData(largeText(), JSONContent::Parsing::later);
    ASSERT_TRUE(textOnly);
    const auto treeOnly = textOnly->parsed();
    ASSERT_TRUE(treeOnly);
    JSONContent edited = *treeOnly;
    edited.editTree([](JSONTree &) { return true; }); // the text dropped: a tree alone
    ASSERT_FALSE(edited.text());

    struct Case
    {
        const char *name;
        std::expected<JSONContent, JSONParseError> result;
    };
    // The jobs run while this array is filled, each with a stop already requested; the loop below
    // only reads their results.
    const Case cases[] = {
        {"parse", textOnly->parsed(stoppedToken())},
        {"tree to text", edited.asText(stoppedToken())},
        {"reformat of a text", textOnly->reformatted(JSONStyle::compact(), stoppedToken())},
        {"reformat of a tree", edited.reformatted(JSONStyle(), stoppedToken())},
    };
    for (const Case &c : cases) {
        // Must end the test on failure: calling error() on a result that holds a value is
        // undefined.
        ASSERT_FALSE(c.result) << c.name;
        EXPECT_TRUE(c.result.error().isCancelled()) << c.name;
    }
    // Not stopped, the stoppable forms give what the plain ones do.
    EXPECT_EQ(textOnly->reformatted(JSONStyle(), std::stop_token())->data(),
        textOnly->reformatted(JSONStyle())->data());
    EXPECT_EQ(edited.asText(std::stop_token())->data(), edited.asText().data());
}

TEST(WorkProgressTest, ReformatReportsBothStages)
{
    const auto textOnly = JSONContent::fromData(largeText(), JSONContent::Parsing::later);
    ASSERT_TRUE(textOnly);
    WorkProgress parsing, writing;
    ASSERT_TRUE(textOnly->reformatted(JSONStyle::compact(), {}, &parsing, &writing));
    // An empty fraction does not equal 1.0, so this also proves that the stage set its total.
    EXPECT_EQ(parsing.fraction(), 1.0);
    EXPECT_EQ(writing.fraction(), 1.0);
}

TEST(WorkProgressTest, ExpandAllListsWhatRecursiveExpansionDoes)
{
    // Beside the large text, small shapes at the edges: empty containers, a repeated key, and a
    // root with nothing to expand.
    for (const std::string &text :
        {largeText(), std::string(R"({"a":[1,{"b":[]}],"c":{},"a":2})"), std::string("7")}) {
        const JSONTree tree = parseOK(text);
        TreeOutline expected;
        expected.rebuild(tree);
        // The recursive expansion from the root is the reference for expandAll().
        expected.setExpanded(tree.root(), true, true, tree);

        TreeOutline outline;
        outline.rebuild(tree);
        WorkProgress progress;
        const auto change = outline.expandAll(tree, {}, &progress);
        ASSERT_TRUE(change);
        EXPECT_TRUE(outline == expected) << text.substr(0, 40);
        // The lookup index is built too.
        for (std::size_t row = 0; row < outline.rows().size(); row += 997)
            EXPECT_EQ(outline.rowIndex(outline.rows()[row].id), row);
        EXPECT_EQ(progress.done, outline.rows().size());
        EXPECT_EQ(progress.fraction(), 1.0);
    }
}

TEST(WorkProgressTest, StoppedExpandAllLeavesTheOutlineAsItWas)
{
    const JSONTree tree = parseOK(largeText());
    TreeOutline outline;
    outline.rebuild(tree);
    // A partly expanded outline: the first element open.
    outline.setExpanded(tree.children(tree.root())[0], true, false, tree);
    // A full copy, taken before the stopped call, to compare both the rows and the lookups with.
    const TreeOutline before = outline;
    EXPECT_FALSE(outline.expandAll(tree, stoppedToken()));
    EXPECT_TRUE(outline == before);
    // The second element follows the open one, so its row depends on what the first one shows; a
    // half-done expansion could shift it.
    EXPECT_EQ(outline.rowIndex(tree.children(tree.root())[1]),
        before.rowIndex(tree.children(tree.root())[1]));
}

} // namespace
} // namespace jsoncore

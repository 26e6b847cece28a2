/*
 * Checks that lookUpNode() turns a text, be it a path in some syntax or a query, into one node or
 * std::nullopt. Each test parses a small document, looks texts up in it and compares the answer
 * with a node obtained without the lookup. Ambiguous, empty and stopped queries must all give
 * std::nullopt.
 */
#include <jsoncore/PathLookup.h>
#include <jsoncore/PathSyntax.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::liveNodes;
using test::parseOK;

TEST(PathLookupTest, FindsAPathInAnySyntax)
{
    // The keys include a blank, a non-ASCII letter and the empty key, so the written paths need
    // quoting in some syntaxes.
    const JSONTree tree = parseOK(R"({"a b":[{"c":null}],"\u00f1":{"":[true]}})");
    for (NodeID node : liveNodes(tree)) {
        for (PathSyntax syntax : allPathSyntaxes) {
            const std::string path = formatPath(tree, node, syntax);
            SCOPED_TRACE(path);
            EXPECT_EQ(lookUpNode(tree, path), node);
        }
    }
}

TEST(PathLookupTest, TextsNamingNoNode)
{
    const JSONTree tree = parseOK(R"({"a":[1]})");
    for (const char *text : {"$.b", "$.a[1]", "/a/1", ".a.b", "data.b", "???", "$['a"})
        EXPECT_EQ(lookUpNode(tree, text), std::nullopt) << text;
}

TEST(PathLookupTest, AQueryNamesTheOneNodeItSelects)
{
    const JSONTree tree = parseOK(R"({"items":[{"id":1,"n":"a"},{"id":2,"n":"b"}],"id":7})");
    // The root's first child is the items array, whose child 1 is the object with id 2.
    const auto second = tree.children(tree.children(tree.root())[0])[1];
    EXPECT_EQ(lookUpNode(tree, "$.items[?@.id == 2]"), second);
    EXPECT_EQ(lookUpNode(tree, "$..[?@.n == 'b']"), second);
    // Several nodes, or none, name nothing.
    EXPECT_EQ(lookUpNode(tree, "$..id"), std::nullopt);
    // The ids inside items are 1 and 2; the 7 belongs to the root object, so the filter does not
    // see it.
    EXPECT_EQ(lookUpNode(tree, "$.items[?@.id > 5]"), std::nullopt);
    // A query stopped before its end names nothing, whatever it had found.
    std::stop_source stop;
    // The stop comes before the lookup, which then fails on the very query that found a node
    // above.
    stop.request_stop();
    EXPECT_EQ(lookUpNode(tree, "$.items[?@.id == 2]", stop.get_token()), std::nullopt);
}

} // namespace
} // namespace jsoncore

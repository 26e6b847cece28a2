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

} // namespace
} // namespace jsoncore

// Any bytes, twice. As a key: in every syntax, each node of {key: [0, {key: true}]} has a path
// that reads back to that very node. As a typed path: reading it in any syntax never fails
// badly, and a node it names has paths that read back to it.

#include "ReferenceJSON.h"

#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONTree.h>
#include <jsoncore/PathLookup.h>
#include <jsoncore/PathSyntax.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"

using jsoncore::allPathSyntaxes;
using jsoncore::findPath;
using jsoncore::formatPath;
using jsoncore::JSONTree;
using jsoncore::NodeID;
using jsoncore::NodeKind;

namespace {

void checkRoundTrip(const JSONTree &tree, NodeID node)
{
    for (jsoncore::PathSyntax syntax : allPathSyntaxes) {
        const std::string path = formatPath(tree, node, syntax);
        const auto found = findPath(tree, path, syntax);
        FUZZ_CHECK(found == node, "the path " + fuzzref::escaped(path) + " reads back elsewhere");
        FUZZ_CHECK(
            findPath(tree, path) == node, "announced, " + fuzzref::escaped(path) + " differs");
    }
}

void asKey(std::string_view key)
{
    JSONTree tree(NodeKind::object, "");
    const NodeID list = tree.append(NodeKind::array, key, "");
    const NodeID zero = tree.append(NodeKind::number, "", "0");
    const NodeID inner = tree.append(NodeKind::object, "", "");
    const NodeID leaf = tree.append(NodeKind::bool_, key, "true");
    tree.attach(leaf, inner, 0);
    tree.attach(zero, list, 0);
    tree.attach(inner, list, 1);
    tree.attach(list, tree.root(), 0);
    for (NodeID node : {tree.root(), list, zero, inner, leaf})
        checkRoundTrip(tree, node);
}

void asPath(std::string_view text)
{
    static const JSONTree tree = [] {
        auto parsed = jsoncore::JSONParser::parse(
            R"({"a":[1,{"b c":null,"":[true]}],"~/":{"'\"\\":2},"\u00f1":[[]],"0":[3]})");
        return std::move(*parsed);
    }();
    for (auto found : {findPath(tree, text), jsoncore::lookUpNode(tree, text)}) {
        if (!found)
            continue;
        FUZZ_CHECK(found->raw > 0 && found->raw < tree.slotCount(), "an id outside the tree");
        checkRoundTrip(tree, *found);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    asKey(input);
    asPath(input);
    return 0;
}

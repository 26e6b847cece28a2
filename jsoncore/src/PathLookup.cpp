#include <jsoncore/JSONPathQuery.h>
#include <jsoncore/PathLookup.h>
#include <jsoncore/PathSyntax.h>

#include <utility>

namespace jsoncore {

namespace {

// A query that ends with exactly one node names it; a stopped evaluation names nothing, since
// what it found so far may not be all.
std::optional<NodeID> nodeSelectedByQuery(
    const JSONTree &tree, std::string_view text, std::stop_token stop)
{
    const auto query = JSONPathQuery::parse(text);
    if (!query)
        return std::nullopt;
    const auto nodes = query->evaluate(tree, stop);
    if (stop.stop_requested() || nodes.size() != 1)
        return std::nullopt;
    return nodes.front();
}

} // namespace

std::optional<NodeID> lookUpNode(const JSONTree &tree, std::string_view text, std::stop_token stop)
{
    if (auto node = findPath(tree, text))
        return node;
    return nodeSelectedByQuery(tree, text, std::move(stop));
}

} // namespace jsoncore

#include <jsoncore/PathLookup.h>
#include <jsoncore/PathSyntax.h>

#include <utility>

namespace jsoncore {

namespace {

// The one place where a query is tried, after every path syntax has refused the text. The
// JSONPath engine (JSONPathQuery.h) is not part of this library yet, so no query selects a node;
// with it this parses the text, evaluates it with the stop token and answers the node when the
// nodelist holds exactly one.
std::optional<NodeID> nodeSelectedByQuery(const JSONTree &, std::string_view, std::stop_token)
{
    return std::nullopt;
}

} // namespace

std::optional<NodeID> lookUpNode(const JSONTree &tree, std::string_view text, std::stop_token stop)
{
    if (auto node = findPath(tree, text))
        return node;
    return nodeSelectedByQuery(tree, text, std::move(stop));
}

} // namespace jsoncore

#include <jsoncore/TreeSearch.h>

#include <algorithm>
#include <ranges>

namespace jsoncore {

std::string_view searchedValue(const JSONTree &tree, NodeID node)
{
    switch (tree.kind(node)) {
    case NodeKind::object:
    case NodeKind::array:
        return {};
    case NodeKind::null:
        return "null";
    default:
        return tree.scalar(node);
    }
}

namespace {

// The node and its ancestors, the root first.
std::vector<NodeID> chain(const JSONTree &tree, NodeID node)
{
    std::vector<NodeID> nodes {node};
    while (auto parent = tree.parent(nodes.back()))
        nodes.push_back(*parent);
    std::ranges::reverse(nodes);
    return nodes;
}

} // namespace

bool precedes(const JSONTree &tree, NodeID a, NodeID b)
{
    if (a == b)
        return false;
    const std::vector<NodeID> left = chain(tree, a);
    const std::vector<NodeID> right = chain(tree, b);
    std::size_t common = 0;
    while (common < left.size() && common < right.size() && left[common] == right[common])
        ++common;
    if (common == left.size())
        return true; // a is an ancestor of b
    if (common == right.size())
        return false;
    return tree.indexInParent(left[common]) < tree.indexInParent(right[common]);
}

MatchOutcome findInTree(const JSONTree &tree, const TextMatcher &matcher, TreeSearchScope scope,
    std::vector<TreeMatch> &found, std::stop_token stop, const TreeSearchStart &start)
{
    if (matcher.findsNothing() || (!scope.keys && !scope.values))
        return MatchOutcome::complete;
    // Reached the origin; then reported the first match from it.
    bool armed = false;
    bool reported = !start.onFirstFromOrigin;
    std::vector<TextRange> ranges;
    auto search = [&](NodeID node, std::string_view text, bool inKey) {
        ranges.clear();
        const MatchOutcome outcome = matcher.findAll(text, ranges, Subject::whole, stop);
        for (const TextRange &range : ranges)
            found.push_back({node, inKey, range});
        if (armed && !reported && !ranges.empty()) {
            reported = true;
            const std::size_t index = found.size() - ranges.size();
            start.onFirstFromOrigin(found[index], index);
        }
        if (start.progress && !ranges.empty())
            start.progress->store(found.size(), std::memory_order_relaxed);
        return outcome;
    };
    std::vector<NodeID> stack {tree.root()};
    while (!stack.empty()) {
        if (stop.stop_requested())
            return MatchOutcome::stopped;
        const NodeID node = stack.back();
        stack.pop_back();
        armed = armed || node == start.origin;
        const NodeKind kind = tree.kind(node);
        if (scope.keys && tree.isInObject(node)) {
            if (MatchOutcome outcome = search(node, tree.key(node), true);
                outcome != MatchOutcome::complete)
                return outcome;
        }
        if (scope.values && !isContainer(kind)) {
            if (MatchOutcome outcome = search(node, searchedValue(tree, node), false);
                outcome != MatchOutcome::complete)
                return outcome;
        }
        const auto children = tree.children(node);
        for (NodeID child : std::views::reverse(children))
            stack.push_back(child);
    }
    return MatchOutcome::complete;
}

} // namespace jsoncore

// TreeSearch: the matches of a TextMatcher in the keys and scalar values of a whole tree.
//
// Nodes are visited in document order (a container before its children, object members in file
// order), whether or not an outline shows them; a node's key comes before its value. A key is
// searched only for an object's member (array elements have none to show); a value only for a
// scalar: a string as its decoded text, a number or a boolean as written, a null as "null". Each
// text is one whole subject for the matcher. The walk uses explicit stacks, and polls the stop
// token at every node and inside a long text. A large tree is searched on several threads, each
// taking stretches of subtrees in turn; what they find is put back in document order.
//
//   std::vector<TreeMatch> found;
//   auto post = [&](const TreeMatch &m, std::size_t index) { show(m, index); };
//   auto outcome = findInTree(tree, matcher, {.keys = true, .values = false}, found,
//       stop.get_token(), {selected, post});
#pragma once

#include <jsoncore/JSONTree.h>
#include <jsoncore/TextMatcher.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace jsoncore {

struct TreeSearchScope
{
    bool keys = true;
    bool values = true;
};

struct TreeMatch
{
    NodeID node;
    bool inKey = false; // else in the value
    TextRange range; // bytes of the key or of the value's text

    friend bool operator==(const TreeMatch &, const TreeMatch &) = default;
};

struct TreeSearchStart
{
    // Called once, on the searching thread, with the first match in the origin node or after it
    // in document order and its index among all matches, as soon as it is found; the walk goes
    // on meanwhile.
    NodeID origin;
    std::function<void(const TreeMatch &, std::size_t index)> onFirstFromOrigin;
    // When given, holds the number of matches found so far in document order from the start,
    // updated as each stretch is done (the call above comes from that update too).
    std::atomic<std::size_t> *progress = nullptr;
    // The tree is cut into about nodeCount / nodesPerPiece stretches (tests make them tiny).
    std::size_t nodesPerPiece = 16384;
};

// The text a node's value offers to a search (empty for a container).
std::string_view searchedValue(const JSONTree &tree, NodeID node);

// Whether node a comes before node b in document order (an ancestor before its descendants);
// both linked in the tree.
bool precedes(const JSONTree &tree, NodeID a, NodeID b);

// Appends the matches to `found` in document order (a stopped or timed-out stretch keeps what it
// found, and so do the stretches that ran alongside); on timedOut or stopped, those found so far.
MatchOutcome findInTree(const JSONTree &tree, const TextMatcher &matcher, TreeSearchScope scope,
    std::vector<TreeMatch> &found, std::stop_token stop = {}, const TreeSearchStart &start = {});

} // namespace jsoncore

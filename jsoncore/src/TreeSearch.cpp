/*
 * Searches the keys and scalar values of a JSON tree on several threads and returns the matches in
 * document order. The tree is cut into an ordered list of items, single nodes or whole subtrees,
 * which are grouped into chunks that workers claim one at a time. Each chunk gathers its own
 * matches, and finished chunks are reported strictly in order, so the running count and the first
 * match from the origin are known before the search ends. A failure in one chunk halts the rest,
 * and the results are joined at the end.
 */
#include <jsoncore/ParallelPieces.h>
#include <jsoncore/TreeSearch.h>

#include <algorithm>
#include <mutex>
#include <ranges>
#include <stop_token>
#include <thread>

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

// A strict document order in which an ancestor comes before its descendants and a node does not
// precede itself. After the shared part of both chains, the next nodes are siblings, so their
// positions decide: under one parent, anything below child 2 precedes anything below child 5.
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

namespace {

// A stretch of the document: one node alone (a container whose children are other pieces), or
// a node with its whole subtree.
struct Item
{
    NodeID node;
    bool whole = true;
};

// Texts from this long are searched with the stop token, which the matcher polls as it goes.
constexpr std::size_t longText = 64 * 1024;

// One worker fills `found` and `outcome` without a lock; others may read them only after seeing
// `done` under the mutex.
struct Chunk
{
    std::size_t begin = 0; // items
    std::size_t end = 0;
    std::vector<TreeMatch> found;
    MatchOutcome outcome = MatchOutcome::complete;
    bool done = false;
};

// Searches the key before the value, so a node's matches keep the order of the text. `ranges` is
// scratch space passed in to reuse its buffer. Matches found before a stop or timeout stay in
// `found`.
MatchOutcome searchNode(const JSONTree &tree, const TextMatcher &matcher, TreeSearchScope scope,
    NodeID node, std::vector<TreeMatch> &found, std::vector<TextRange> &ranges,
    const std::stop_token &stop)
{
    auto search = [&](std::string_view text, bool inKey) {
        ranges.clear();
        // Copying a stop token counts a reference on state every thread shares; a short text
        // goes without one (the walk polls the token between nodes).
        static const std::stop_token none;
        const MatchOutcome outcome
            = matcher.findAll(text, ranges, Subject::whole, text.size() < longText ? none : stop);
        for (const TextRange &range : ranges)
            found.push_back({node, inKey, range});
        return outcome;
    };
    if (scope.keys && tree.isInObject(node)) {
        if (MatchOutcome outcome = search(tree.key(node), true); outcome != MatchOutcome::complete)
            return outcome;
    }
    if (scope.values && !isContainer(tree.kind(node)))
        return search(searchedValue(tree, node), false);
    return MatchOutcome::complete;
}

MatchOutcome walk(const JSONTree &tree, const TextMatcher &matcher, TreeSearchScope scope,
    Item item, std::vector<TreeMatch> &found, const std::stop_token &stop)
{
    std::vector<TextRange> ranges;
    if (!item.whole)
        return searchNode(tree, matcher, scope, item.node, found, ranges, stop);
    std::vector<NodeID> stack {item.node};
    while (!stack.empty()) {
        if (stop.stop_requested())
            return MatchOutcome::stopped;
        const NodeID node = stack.back();
        stack.pop_back();
        if (MatchOutcome outcome = searchNode(tree, matcher, scope, node, found, ranges, stop);
            outcome != MatchOutcome::complete)
            return outcome;
        const auto children = tree.children(node);
        // Pushed in reverse so that the first child is popped first, which keeps matches in
        // document order.
        for (NodeID child : std::views::reverse(children))
            stack.push_back(child);
    }
    return MatchOutcome::complete;
}

// The document in order as items, containers opened level by level until there are enough
// subtrees to share out.
std::vector<Item> items(const JSONTree &tree, std::size_t wanted)
{
    std::vector<Item> out {{tree.root(), true}};
    // Each pass opens one more level, so the result can exceed `wanted`, and it ends early when no
    // item is left to open. A root with 3 children and wanted = 8 gives 4 items first: the root
    // alone and three subtrees. An opened container stays just before its children, which
    // preserves the order.
    for (bool opened = true; opened && out.size() < wanted;) {
        opened = false;
        std::vector<Item> next;
        for (const Item &item : out) {
            const auto children = tree.children(item.node);
            if (!item.whole || children.empty()) {
                next.push_back(item);
                continue;
            }
            opened = true;
            next.push_back({item.node, false});
            for (NodeID child : children)
                next.push_back({child, true});
        }
        out = std::move(next);
    }
    return out;
}

} // namespace

MatchOutcome findInTree(const JSONTree &tree, const TextMatcher &matcher, TreeSearchScope scope,
    std::vector<TreeMatch> &found, std::stop_token stop, const TreeSearchStart &start)
{
    if (matcher.findsNothing() || (!scope.keys && !scope.values))
        return MatchOutcome::complete;
    // The inner max guards against division by zero, and the clamp gives even a tiny tree one
    // piece. With 100000 nodes and 10000 per piece there are 10 pieces, and 40 items are asked
    // for, so that uneven subtrees spread better.
    const std::size_t pieces = std::clamp<std::size_t>(
        std::size_t(tree.nodeCount()) / std::max<std::size_t>(start.nodesPerPiece, 1), 1, 512);
    const std::vector<Item> all = items(tree, pieces == 1 ? 1 : pieces * 4);
    std::vector<Chunk> chunks(std::min(pieces, all.size()));
    // Multiplying before dividing spreads the remainder and leaves no gaps: 10 items in 4 chunks
    // give the bounds 0, 2, 5, 7, 10.
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        chunks[i].begin = all.size() * i / chunks.size();
        chunks[i].end = all.size() * (i + 1) / chunks.size();
    }
    // The chunk holding the origin: its item is the origin alone or a subtree around it.
    std::size_t originChunk = 0;
    if (start.onFirstFromOrigin) {
        // The origin and its ancestors: a whole item covers the origin exactly when its node is
        // among them.
        std::vector<NodeID> around {start.origin};
        while (auto parent = tree.parent(around.back()))
            around.push_back(*parent);
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            for (std::size_t i = chunks[c].begin; i < chunks[c].end; ++i) {
                const Item &item = all[i];
                if (item.whole ? std::ranges::find(around, item.node) != around.end()
                               : item.node == start.origin)
                    originChunk = c;
            }
        }
    }

    // A failing chunk stops the others.
    std::stop_source halt;
    std::stop_callback relay(stop, [&] { halt.request_stop(); });
    std::atomic<std::size_t> nextChunk = 0;
    std::mutex ordered; // guards the chunks' `done` and the reporting below
    std::size_t reportedChunks = 0;
    std::size_t matchesBefore = 0;
    bool reported = !start.onFirstFromOrigin;
    // Runs under `ordered`: chunks that are done, in order, give the count and the first match.
    auto advance = [&] {
        while (reportedChunks < chunks.size() && chunks[reportedChunks].done) {
            const Chunk &chunk = chunks[reportedChunks];
            // Chunks before the origin's only add to the count. In the origin's chunk, matches
            // that precede it are skipped; in later ones the first match will do. With 3 matches
            // before this chunk and 2 skipped in it, the reported index is 5. The callback runs
            // with the mutex held, so a slow one delays other workers that finish a chunk.
            if (!reported && reportedChunks >= originChunk) {
                for (std::size_t k = 0; k < chunk.found.size(); ++k) {
                    if (reportedChunks == originChunk
                        && precedes(tree, chunk.found[k].node, start.origin))
                        continue;
                    reported = true;
                    start.onFirstFromOrigin(chunk.found[k], matchesBefore + k);
                    break;
                }
            }
            matchesBefore += chunk.found.size();
            ++reportedChunks;
            if (start.progress)
                start.progress->store(matchesBefore, std::memory_order_relaxed);
        }
    };
    auto work = [&](unsigned) {
        // The atomic increment gives each chunk to one worker. After a halt the remaining chunks
        // are still claimed and marked done, but a subtree walk returns at its first poll.
        for (std::size_t c = nextChunk++; c < chunks.size(); c = nextChunk++) {
            Chunk &chunk = chunks[c];
            for (std::size_t i = chunk.begin; i < chunk.end; ++i) {
                chunk.outcome = walk(tree, matcher, scope, all[i], chunk.found, halt.get_token());
                if (chunk.outcome != MatchOutcome::complete) {
                    halt.request_stop();
                    break;
                }
            }
            std::lock_guard lock(ordered);
            chunk.done = true;
            advance();
        }
    };
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
    const unsigned threads = unsigned(std::min<std::size_t>(
        {chunks.size(), std::max(1u, std::thread::hardware_concurrency()), 8}));
    runPieces<8>(threads, work);

    MatchOutcome outcome = MatchOutcome::complete;
    // Reads the chunks without the mutex, which relies on runPieces returning after all workers
    // are finished. A timeout outranks a stop, because the chunks halted by it report stopped
    // themselves. Matches of incomplete chunks are added too.
    for (Chunk &chunk : chunks) {
        found.insert(found.end(), chunk.found.begin(), chunk.found.end());
        if (chunk.outcome == MatchOutcome::timedOut)
            outcome = MatchOutcome::timedOut;
        else if (chunk.outcome == MatchOutcome::stopped && outcome == MatchOutcome::complete)
            outcome = MatchOutcome::stopped;
    }
    // A stop that came too late to interrupt any chunk is still reported as stopped.
    if (outcome == MatchOutcome::complete && stop.stop_requested())
        outcome = MatchOutcome::stopped;
    return outcome;
}

} // namespace jsoncore

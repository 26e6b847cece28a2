/*
 * Compares a parsed tree, or a parse error, with what an independent reference reading expects.
 * The tree check settles the counts and the sentinel first, then walks from the root and matches
 * each node with the next reference node, which must therefore be listed in document order. The
 * error check tests plain ranges, then message and offset, and only then the line and column
 * derived from that offset.
 */
#include "TreeCheck.h"

#include <jsoncore/NodeKind.h>

#include <string>

#include "FuzzCheck.h"

namespace fuzzcheck {

using jsoncore::JSONParseError;
using jsoncore::JSONTree;
using jsoncore::NodeID;
using jsoncore::NodeKind;

std::string describe(const JSONParseError &error)
{
    return "{\"" + error.message + "\", offset " + std::to_string(error.offset) + ", line "
        + std::to_string(error.line) + ", column " + std::to_string(error.column) + "}";
}

void checkTree(const JSONTree &tree, const std::vector<fuzzref::Node> &nodes)
{
    const auto count = static_cast<std::int64_t>(nodes.size());
    const std::string counts = "nodeCount " + std::to_string(tree.nodeCount()) + ", slotCount "
        + std::to_string(tree.slotCount()) + ", expected nodes " + std::to_string(count);
    FUZZ_CHECK(tree.nodeCount() >= 1, counts);
    FUZZ_CHECK(tree.nodeCount() == count, counts);
    // Slot 0 belongs to the sentinel and is not counted as a node. For [1] there are two nodes,
    // with ids 1 and 2, and three slots.
    FUZZ_CHECK(tree.slotCount() == count + 1, counts);

    // The sentinel acts as an array whose one child is the root, so the root has a parent and an
    // index like other nodes.
    const NodeID sentinel {0};
    const NodeID root = tree.root();
    FUZZ_CHECK(root.raw == 1, "root id " + std::to_string(root.raw));
    FUZZ_CHECK(tree.subtreeSize(root) == count,
        "subtreeSize(root) " + std::to_string(tree.subtreeSize(root)) + ", " + counts);
    FUZZ_CHECK(!tree.parent(sentinel).has_value(), "the sentinel has a parent");
    FUZZ_CHECK(tree.kind(sentinel) == NodeKind::array, "the sentinel is not an array");
    FUZZ_CHECK(tree.children(sentinel).size() == 1 && tree.children(sentinel)[0] == root,
        "the sentinel's children are not just the root");
    FUZZ_CHECK(tree.parent(root) == sentinel, "the root's parent is not the sentinel");
    FUZZ_CHECK(!tree.isInObject(root), "isInObject(root)");
    FUZZ_CHECK(tree.indexInParent(root) == 0, "indexInParent(root) is not 0");

    // Walked in document order, the ids must count up from the root's.
    std::vector<NodeID> pending {root};
    std::int64_t visited = 0;
    while (!pending.empty()) {
        NodeID id = pending.back();
        pending.pop_back();
        // Has to come before the lookup in nodes, which it keeps in range. It also ends the walk
        // if links form a cycle.
        FUZZ_CHECK(visited < count, "more nodes are reachable than the input holds; " + counts);
        const fuzzref::Node &want = nodes[static_cast<std::size_t>(visited)];
        const std::string where = "node " + std::to_string(visited + 1);
        // visited counts from 0 and ids from 1, because 0 is the sentinel's.
        FUZZ_CHECK(id.raw == visited + 1, where + " has id " + std::to_string(id.raw));
        ++visited;
        FUZZ_CHECK(tree.kind(id) == want.kind,
            where + " kind " + std::to_string(jsoncore::rawValue(tree.kind(id))) + ", expected "
                + std::to_string(jsoncore::rawValue(want.kind)));
        FUZZ_CHECK(tree.key(id) == want.key,
            where + " key \"" + fuzzref::escaped(tree.key(id)) + "\", expected \""
                + fuzzref::escaped(want.key) + "\"");
        FUZZ_CHECK(tree.scalar(id) == want.scalar,
            where + " scalar \"" + fuzzref::escaped(tree.scalar(id)) + "\", expected \""
                + fuzzref::escaped(want.scalar) + "\"");
        auto children = tree.children(id);
        FUZZ_CHECK(children.size() == want.children.size(),
            where + " has " + std::to_string(children.size()) + " children, expected "
                + std::to_string(want.children.size()));
        // Checks the upward links against the downward ones that the walk follows.
        for (NodeID child : children) {
            FUZZ_CHECK(tree.parent(child) == id,
                "child " + std::to_string(child.raw) + " of " + where + " has another parent");
            FUZZ_CHECK(tree.isInObject(child) == (want.kind == NodeKind::object),
                "isInObject(" + std::to_string(child.raw) + ") disagrees with the parent's kind");
        }
        // indexInParent is a linear search; the ends are enough to catch an off-by-one.
        if (!children.empty()) {
            const auto last = static_cast<std::int64_t>(children.size()) - 1;
            FUZZ_CHECK(tree.indexInParent(children.front()) == 0,
                "indexInParent of the first child of " + where);
            FUZZ_CHECK(tree.indexInParent(children.back()) == last,
                "indexInParent of the last child of " + where);
        }
        // Pushed last to first, so the first child is popped next and its whole subtree comes
        // before its siblings. In [[1],2] the root pushes 4 and then 2; popping 2 pushes 3, giving
        // the order 1, 2, 3, 4.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(*it);
    }
    // The check inside the loop catches surplus nodes; this one catches nodes that no chain of
    // children reaches.
    FUZZ_CHECK(visited == count, "only " + std::to_string(visited) + " nodes reachable; " + counts);
}

void checkError(std::string_view input, const JSONParseError &error, const fuzzref::Error &expected)
{
    const auto size = static_cast<std::int64_t>(input.size());
    const std::string got = describe(error);
    FUZZ_CHECK(!error.message.empty(), got);
    // An offset equal to the size is valid: it is where an input that ends too soon fails.
    FUZZ_CHECK(error.offset >= 0 && error.offset <= size,
        got + " outside an input of " + std::to_string(size) + " bytes");
    FUZZ_CHECK(error.line >= 1, got);
    FUZZ_CHECK(error.column >= 1, got);
    FUZZ_CHECK(!error.isCancelled(), got + " although nothing asked to stop");

    FUZZ_CHECK(error.message == expected.message && error.offset == expected.offset,
        got + ", expected \"" + std::string(expected.message) + "\" at offset "
            + std::to_string(expected.offset));

    FUZZ_CHECK(error.line == fuzzref::lineAt(input, error.offset),
        got + ", expected line " + std::to_string(fuzzref::lineAt(input, error.offset)));
    // A user-perceived character takes at least one byte, invalid bytes included.
    const std::int64_t bytesIntoLine = error.offset - fuzzref::lineStartAt(input, error.offset);
    // An upper bound that holds even where the reference gives no column. After a two-byte "é" at
    // the start of a line the bound is 3, while the column is 2.
    FUZZ_CHECK(error.column <= bytesIntoLine + 1,
        got + " is past the " + std::to_string(bytesIntoLine) + " bytes of its line");
    // The reference may give no column for an offset; the exact comparison is then skipped and
    // only the bounds above apply.
    if (auto column = fuzzref::columnAt(input, error.offset))
        FUZZ_CHECK(error.column == *column, got + ", expected column " + std::to_string(*column));

    // Rebuilding the error from its offset and message must give the same line and column, so the
    // two ways of making one cannot drift apart.
    FUZZ_CHECK(JSONParseError::at(input, error.offset, error.message) == error,
        "JSONParseError::at gives "
            + describe(JSONParseError::at(input, error.offset, error.message)) + " for " + got);
    // The wording is compared exactly, as in "Línea 2, columna 5: " followed by the message, so
    // changing the description means changing this too.
    const std::string description = "Línea " + std::to_string(error.line) + ", columna "
        + std::to_string(error.column) + ": " + error.message;
    FUZZ_CHECK(error.errorDescription() == description,
        "errorDescription \"" + error.errorDescription() + "\"");
}

} // namespace fuzzcheck

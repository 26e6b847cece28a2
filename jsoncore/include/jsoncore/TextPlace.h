// TextPlace: which node a place in a JSON text falls in, and where a node's text begins, each
// found by one streaming pass over the text, so that no node has to remember its offset. Given
// the tree parsed from that very text, the pass starts at the nearest key or value before the
// place that the tree still points into (longer texts stay views of the source), and reads a few
// bytes instead of all those before the place.
//
// A node's text runs from its first byte to its last; a member's from its key's opening quote
// to its value's last byte. An offset lies between bytes (0 … size), and a node holds it when it
// is in [first byte, one past the last]: a caret just after a value is still in it. Paths are
// child positions from the root value (whose own path is empty), so duplicate keys are told
// apart by where they are.
//
//   auto path = TextPlace::pathAt(text, caretOffset);       // the innermost node holding it
//   NodeID node = TextPlace::nodeAt(tree, path);            // in the tree parsed from the text
//   auto start = TextPlace::offsetOf(text, TextPlace::pathOf(tree, node));
//   auto same = TextPlace::offsetOf(text, tree, node);      // mostly without reading the text
//
// A pass stops at the place, so it reads only the bytes before it. It expects the text the tree
// was parsed from; on any other text, valid or not, it answers some path or none, never crashes.
// Nothing recurses: the depth of nesting costs memory only.
#pragma once

#include <jsoncore/JSONTree.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

namespace jsoncore {

class TextPlace
{
public:
    using Path = std::vector<std::int64_t>;

    // The path of the innermost node holding `offset` (clamped to the text); the root's, empty,
    // for an offset outside every node (whitespace around the root). Empty too once `stop` is
    // requested, which the pass polls as it goes.
    static Path pathAt(std::string_view text, std::size_t offset, std::stop_token stop = {});
    // The same for a tree parsed from that very text: the walk starts at the tree's nearest text
    // before the offset that points into the text, found by bisecting children and looking at
    // up to `budget` nodes under each child tried. None when there is no such text (or the tree
    // is not the text's): the caller walks the whole text then.
    static std::optional<Path> pathAt(
        std::string_view text, const JSONTree &tree, std::size_t offset, std::size_t budget = 64);
    // Where the text of the node at `path` begins (its key's quote for a member), or none when
    // the text has no such node.
    static std::optional<std::size_t> offsetOf(
        std::string_view text, std::span<const std::int64_t> path);
    // The same for a node of a tree parsed from that very text: the walk starts at the nearest
    // text before the node that the tree points into, looking at up to `budget` nodes, so a
    // document with long keys or values is read hardly at all. None when there is no such text
    // (or the tree is not the text's): the caller walks the whole text then.
    static std::optional<std::size_t> offsetOf(
        std::string_view text, const JSONTree &tree, NodeID node, std::size_t budget = 4096);

    // A linked node's path in its tree; the root's (and an unlinked node's) is empty.
    static Path pathOf(const JSONTree &tree, NodeID node);
    // The node at `path`, or the deepest one on its way when the tree has no such node.
    static NodeID nodeAt(const JSONTree &tree, std::span<const std::int64_t> path);
};

} // namespace jsoncore

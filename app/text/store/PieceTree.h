// PieceTree: the text as a sequence of pieces (stretches of store buffers) in a persistent treap.
// Nodes are immutable and shared: an edit copies the O(log n) nodes on its path and shares the
// rest, so an older root stays a complete, unchanging text for as long as anyone holds it. Each
// node carries the counts of its piece and of its whole subtree (TextSummary), which turn byte
// offsets, line feeds and UTF-16 units into one another in one descent.
//
// A node's priority is at least its children's, so the expected depth is O(log n) in the number
// of pieces. Every walk here is a loop with an explicit path; only releasing a subtree recurses
// (through shared_ptr), as deep as the tree, O(log n).
#pragma once

#include "text/store/StoreBuffer.h"
#include "text/store/TextSummary.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace corvid {

// A stretch [start, start + length) of a buffer, never empty in a tree.
struct Piece
{
    std::shared_ptr<const StoreBuffer> buffer;
    std::size_t start = 0;
    std::size_t length = 0;

    std::string_view view() const { return buffer->view(start, length); }
    TextSummary summary() const { return buffer->summary(start, start + length); }
};

struct PieceNode;
using PieceRoot = std::shared_ptr<const PieceNode>;

struct PieceNode
{
    PieceRoot left;
    PieceRoot right;
    Piece piece;
    TextSummary own; // the piece's counts
    TextSummary total; // left's, then own, then right's
    std::uint32_t priority = 0;
};

namespace pieces {

inline TextSummary total(const PieceNode *node)
{
    return node ? node->total : TextSummary {};
}

PieceRoot node(
    PieceRoot left, Piece piece, const TextSummary &own, std::uint32_t priority, PieceRoot right);

// The text before byte `offset` and the text from it, cutting a piece in two when it lies
// inside one. offset <= size.
std::pair<PieceRoot, PieceRoot> split(const PieceRoot &root, std::size_t offset);

// `left` followed by `right`.
PieceRoot join(PieceRoot left, PieceRoot right);

// The last node in order, or null; and the tree with that node's piece replaced.
const PieceNode *last(const PieceNode *root);
PieceRoot withLast(const PieceRoot &root, Piece piece, const TextSummary &own);

// The counts of the text before `offset` and the byte at `offset` (-1 at the end).
struct Position
{
    TextSummary before;
    int next = -1;
};
Position locate(const PieceNode *root, std::size_t offset);

// The smallest p whose text [0, p) has more than `target` line feeds (just after the LF that
// ends line `target`), or more than `target` UTF-16 units; size + 1 when there is none.
std::size_t afterLineFeeds(const PieceNode *root, std::size_t target);
std::size_t afterUtf16(const PieceNode *root, std::size_t target);

} // namespace pieces

} // namespace corvid

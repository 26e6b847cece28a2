/*
 * Keeps a text as a treap of pieces, ordered by position and heaped by priority, with byte, line
 * feed and UTF-16 counts summed over each subtree. Changes copy the nodes they walk through and
 * share the other subtrees, so an older root still describes its own text. split and join together
 * are enough to insert or remove at any offset. The searches go down from the root, adding up the
 * counts of what they leave to the left.
 */
#include "text/store/PieceTree.h"

#include <cassert>
#include <vector>

namespace corvid::pieces {

// own must be the summary of piece, and priority no lower than either child's; neither is checked
// here.
PieceRoot node(
    PieceRoot left, Piece piece, const TextSummary &own, std::uint32_t priority, PieceRoot right)
{
    auto made = std::make_shared<PieceNode>();
    // Read before the moves below empty left and right.
    made->total = total(left.get()) + own + total(right.get());
    made->left = std::move(left);
    made->right = std::move(right);
    made->piece = std::move(piece);
    made->own = own;
    made->priority = priority;
    return made;
}

namespace {

// A copy of `n` with other children.
PieceRoot rebuilt(const PieceNode &n, PieceRoot left, PieceRoot right)
{
    return node(std::move(left), n.piece, n.own, n.priority, std::move(right));
}

} // namespace

// Gives the first offset bytes and the rest, null for an empty side. With 4 bytes in the left
// subtree and a 6-byte piece, offset 7 cuts the piece at 3, while offset 12 goes on to the right
// subtree as 2.
std::pair<PieceRoot, PieceRoot> split(const PieceRoot &root, std::size_t offset)
{
    assert(offset <= total(root.get()).bytes);
    if (offset == 0)
        return {nullptr, root};
    if (offset == total(root.get()).bytes)
        return {root, nullptr};
    // The nodes passed on the way down, and whether the cut went to their left.
    std::vector<std::pair<const PieceNode *, bool>> path;
    PieceRoot left;
    PieceRoot right;
    const PieceNode *n = root.get();
    while (n) {
        const std::size_t before = total(n->left.get()).bytes;
        const std::size_t length = n->piece.length;
        if (offset < before) {
            path.emplace_back(n, true);
            n = n->left.get();
        } else if (offset == before) {
            left = n->left;
            right = rebuilt(*n, nullptr, n->right);
            break;
        } else if (offset < before + length) {
            // Both halves keep the priority, which still dominates their children.
            const std::size_t cut = offset - before;
            Piece head {n->piece.buffer, n->piece.start, cut};
            Piece tail {n->piece.buffer, n->piece.start + cut, length - cut};
            const TextSummary headCounts = head.summary();
            const TextSummary tailCounts = tail.summary();
            left = node(n->left, std::move(head), headCounts, n->priority, nullptr);
            right = node(nullptr, std::move(tail), tailCounts, n->priority, n->right);
            break;
        } else if (offset == before + length) {
            left = rebuilt(*n, n->left, nullptr);
            right = n->right;
            break;
        } else {
            path.emplace_back(n, false);
            offset -= before + length;
            n = n->right.get();
        }
    }
    // From the bottom up, since each copy takes the part built so far as its child. Where the cut
    // went left, the node and its right subtree lie after it and so go to right.
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        const PieceNode &at = *step->first;
        if (step->second)
            right = rebuilt(at, std::move(right), at.right);
        else
            left = rebuilt(at, at.left, std::move(left));
    }
    return {std::move(left), std::move(right)};
}

// Puts all of left before all of right; either may be null. Both must be heap-ordered by priority,
// and the result then is too.
PieceRoot join(PieceRoot left, PieceRoot right)
{
    // Down the right edge of `left` and the left edge of `right`, taking the higher priority
    // each time, until one edge runs out; the other's remainder closes the path.
    std::vector<std::pair<const PieceNode *, bool>> path; // true: from `left`
    PieceRoot a = std::move(left);
    PieceRoot b = std::move(right);
    // Held, so that the nodes on the path outlive the walk.
    const PieceRoot keepA = a;
    const PieceRoot keepB = b;
    while (a && b) {
        if (a->priority >= b->priority) {
            path.emplace_back(a.get(), true);
            a = a->right;
        } else {
            path.emplace_back(b.get(), false);
            b = b->left;
        }
    }
    PieceRoot joined = a ? std::move(a) : std::move(b);
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        const PieceNode &at = *step->first;
        joined = step->second ? rebuilt(at, at.left, std::move(joined))
                              : rebuilt(at, std::move(joined), at.right);
    }
    return joined;
}

const PieceNode *last(const PieceNode *root)
{
    if (!root)
        return nullptr;
    while (root->right)
        root = root->right.get();
    return root;
}

// Replaces the final piece, copying just the right edge. The last node has no right child, but its
// left one must be carried over.
PieceRoot withLast(const PieceRoot &root, Piece piece, const TextSummary &own)
{
    assert(root);
    std::vector<const PieceNode *> path;
    for (const PieceNode *n = root.get(); n; n = n->right.get())
        path.push_back(n);
    const PieceNode &end = *path.back();
    PieceRoot changed = node(end.left, std::move(piece), own, end.priority, nullptr);
    for (auto step = path.rbegin() + 1; step != path.rend(); ++step)
        changed = rebuilt(**step, (*step)->left, std::move(changed));
    return changed;
}

// Finds the counts before offset and the byte at it. An offset on the border of two pieces belongs
// to the later one; at or past the end the counts cover the whole tree and the byte is -1.
Position locate(const PieceNode *n, std::size_t offset)
{
    TextSummary before;
    while (n) {
        const TextSummary left = total(n->left.get());
        if (offset < left.bytes) {
            n = n->left.get();
            continue;
        }
        before = before + left;
        offset -= left.bytes;
        if (offset < n->piece.length) {
            const Piece &p = n->piece;
            before = before + p.buffer->summary(p.start, p.start + offset);
            // Unsigned, so that a byte of 0x80 or more can't come out negative and pass for the
            // end's -1.
            return {before, static_cast<unsigned char>(p.buffer->data()[p.start + offset])};
        }
        before = before + n->own;
        offset -= n->piece.length;
        n = n->right.get();
    }
    return {before, -1};
}

namespace {

// The descent both searches share: `count` reads the searched count of a summary, `inside`
// finds the position within a piece given the counts before it.
template<typename Count, typename Inside>
std::size_t after(const PieceNode *n, std::size_t target, Count count, Inside inside)
{
    TextSummary before;
    std::size_t offset = 0;
    while (n) {
        const TextSummary withLeft = before + total(n->left.get());
        // Strictly more, so target counts from 0: with 3 line feeds to the left and 2 in this
        // piece, target 4 skips the left subtree and looks in the piece for 4 - 3 = 1.
        if (count(withLeft) > target) {
            n = n->left.get();
            continue;
        }
        const TextSummary withOwn = withLeft + n->own;
        const std::size_t start = offset + total(n->left.get()).bytes;
        if (count(withOwn) > target)
            return start + inside(*n, withLeft);
        before = withOwn;
        offset = start + n->piece.length;
        n = n->right.get();
    }
    // The tree's count doesn't exceed target, so the answer is one past the length: 11 for 10
    // bytes.
    return offset + 1;
}

} // namespace

std::size_t afterLineFeeds(const PieceNode *root, std::size_t target)
{
    return after(
        root, target, [](const TextSummary &s) { return s.lineFeeds; },
        [target](const PieceNode &n, const TextSummary &before) {
            // The search runs in buffer offsets, so p.start comes off to give a place within the
            // piece. The target can't wrap below 0, as before holds at most target.
            const Piece &p = n.piece;
            return p.buffer->afterLineFeeds(p.start, p.start + p.length, target - before.lineFeeds)
                - p.start;
        });
}

std::size_t afterUtf16(const PieceNode *root, std::size_t target)
{
    return after(
        root, target, [](const TextSummary &s) { return s.utf16; },
        [target](const PieceNode &n, const TextSummary &before) {
            const Piece &p = n.piece;
            return p.buffer->afterUtf16(p.start, p.start + p.length, target - before.utf16)
                - p.start;
        });
}

} // namespace corvid::pieces

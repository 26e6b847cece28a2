/*
 * Answers line, column and byte queries by descending the piece tree, and walks its bytes as
 * chunks. Queries turn an offset into counts with locate(), or a count into an offset with the two
 * after functions; text() copies what chunks() yields. The chunk iterator stacks the nodes still
 * to visit, since nodes do not know their parents.
 */
#include "text/store/TextSnapshot.h"

#include <algorithm>

namespace corvid {

TextChunks::TextChunks(PieceRoot root, std::size_t from, std::size_t length)
    : root_(std::move(root)), from_(from), length_(length)
{ }

TextChunks::iterator::iterator(const PieceNode *n, std::size_t from, std::size_t length)
    : remaining_(length)
{
    // A node is stacked where the path turns left, because its piece and right subtree come later;
    // where it turns right, both its left side and its piece lie before the range. With 5 bytes on
    // the left and a piece of 10, `from` 7 stops at this node with skip_ 2. A `from` at or past
    // the end leaves the stack empty.
    while (n) {
        const std::size_t before = pieces::total(n->left.get()).bytes;
        if (from < before) {
            pending_.push_back(n);
            n = n->left.get();
        } else if (from < before + n->piece.length) {
            pending_.push_back(n);
            skip_ = from - before;
            break;
        } else {
            from -= before + n->piece.length;
            n = n->right.get();
        }
    }
    done_ = false;
    ++*this;
}

TextChunks::iterator &TextChunks::iterator::operator++()
{
    if (remaining_ == 0 || pending_.empty()) {
        done_ = true;
        chunk_ = {};
        return *this;
    }
    const PieceNode *n = pending_.back();
    pending_.pop_back();
    chunk_ = n->piece.view().substr(skip_, remaining_);
    skip_ = 0;
    remaining_ -= chunk_.size();
    // Leaves the leftmost node of the right subtree on top: the next in order.
    for (const PieceNode *m = n->right.get(); m; m = m->left.get())
        pending_.push_back(m);
    return *this;
}

std::size_t TextSnapshot::lineStart(std::size_t line) const
{
    if (line == 0)
        return 0;
    if (line >= lineCount())
        return size();
    return pieces::afterLineFeeds(root_.get(), line - 1);
}

std::size_t TextSnapshot::lineEnd(std::size_t line) const
{
    if (line + 1 >= lineCount())
        return size();
    return lineStart(line + 1) - 1;
}

std::size_t TextSnapshot::lineOf(std::size_t offset) const
{
    return pieces::locate(root_.get(), std::min(offset, size())).before.lineFeeds;
}

std::size_t TextSnapshot::utf16Offset(std::size_t offset) const
{
    return pieces::locate(root_.get(), std::min(offset, size())).before.utf16;
}

// With one ASCII byte before a four-byte sequence, units 1 and 2 both give offset 1, its lead
// byte, and unit 3 gives 5.
std::size_t TextSnapshot::byteOffset(std::size_t units) const
{
    if (units >= utf16Size())
        return size();
    // The first position past unit `units` is just after its code point's lead byte.
    return pieces::afterUtf16(root_.get(), units) - 1;
}

std::size_t TextSnapshot::utf16Column(std::size_t offset) const
{
    return utf16Offset(offset) - utf16Offset(lineStart(lineOf(offset)));
}

std::size_t TextSnapshot::byteOffset(std::size_t line, std::size_t units) const
{
    const std::size_t start = lineStart(line);
    const std::size_t end = lineEnd(line);
    const std::size_t base = utf16Offset(start);
    // Without this clamp a large `units` would run on into the following lines; past it, base +
    // units lies inside the line and cannot overflow.
    if (units >= utf16Offset(end) - base)
        return end;
    return byteOffset(base + units);
}

int TextSnapshot::byteAt(std::size_t offset) const
{
    return pieces::locate(root_.get(), offset).next;
}

std::string TextSnapshot::text(std::size_t from, std::size_t length) const
{
    std::string out;
    // Clamped first, so that size() - from below cannot wrap.
    from = std::min(from, size());
    out.reserve(std::min(length, size() - from));
    for (const std::string_view chunk : chunks(from, length))
        out.append(chunk);
    return out;
}

TextChunks TextSnapshot::chunks(std::size_t from, std::size_t length) const
{
    return {root_, from, length};
}

} // namespace corvid

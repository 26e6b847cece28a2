/*
 * Edits the text by cutting the piece tree at the edit's offsets and joining the parts anew.
 * Inserted bytes go into the add block first and the tree then refers to them; erasing drops
 * pieces from the tree, not bytes from a block. insert() and erase() replace current_ only once
 * the new tree is built, so snapshots keep their old root. replace() and apply() are an erase
 * followed by an insert at the same offset.
 */
#include "text/store/TextStore.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace corvid {

namespace {

// A block of the add buffer; a larger insertion gets one of its own size.
constexpr std::size_t blockSize = 64 * 1024;

[[maybe_unused]] bool isUTF8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t code = c;
        if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else if (c >= 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xC2 && c < 0xE0) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0x80) {
            return false;
        }
        // Leads from 0xF5 up took the three-byte branch and are refused here; the length test
        // keeps the loop below inside the text.
        if (length > 1 && (c >= 0xF5 || i + length > text.size()))
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Two-byte sequences need no test: their overlong leads, 0xC0 and 0xC1, were refused
        // above.
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

[[maybe_unused]] bool isBoundary(const TextSnapshot &text, std::size_t offset)
{
    const int byte = text.byteAt(offset);
    return byte < 0 || (byte & 0xC0) != 0x80;
}

} // namespace

TextStore::TextStore(std::shared_ptr<const std::string> original)
{
    // A piece is never empty, so an empty original leaves the tree null.
    if (!original || original->empty())
        return;
    auto buffer = std::make_shared<const StoreBuffer>(std::move(original));
    Piece whole {buffer, 0, buffer->used()};
    const TextSummary counts = whole.summary();
    current_
        = TextSnapshot(pieces::node(nullptr, std::move(whole), counts, nextPriority(), nullptr));
}

std::uint32_t TextStore::nextPriority()
{
    // splitmix64: well spread, and the same tree shape for the same edits.
    std::uint64_t z = (seed_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>(z ^ (z >> 31));
}

Piece TextStore::append(std::string_view text)
{
    // Text is never spread over two blocks: with 100 bytes of room, an insertion of 200 starts a
    // new block, and one of 100000 gets a block it fills exactly. Pieces share ownership of the
    // old block, so it lives as long as one of them does.
    if (!block_ || block_->room() < text.size())
        block_ = std::make_shared<StoreBuffer>(std::max(blockSize, text.size()));
    const std::size_t start = block_->append(text);
    return {block_, start, text.size()};
}

void TextStore::insert(std::size_t offset, std::string_view text)
{
    assert(offset <= current_.size() && isBoundary(current_, offset));
    assert(isUTF8(text));
    if (text.empty())
        return;
    offset = std::min(offset, current_.size());
    Piece added = append(text);
    const TextSummary counts = added.summary();
    auto [before, after] = pieces::split(current_.root(), offset);
    // Typing right after the previous insertion only lengthens its piece.
    const PieceNode *tail = pieces::last(before.get());
    // Both the buffer and the position must match. Typing "a" then "b" gives [0, 1) and [1, 2),
    // which become [0, 2). If "b" is then erased, its byte stays in the block, so the next
    // insertion starts at 2 while the tail ends at 1, and it gets a piece of its own.
    if (tail && tail->piece.buffer == added.buffer
        && tail->piece.start + tail->piece.length == added.start) {
        Piece longer = tail->piece;
        longer.length += added.length;
        before = pieces::withLast(before, std::move(longer), tail->own + counts);
    } else {
        before = pieces::join(std::move(before),
            pieces::node(nullptr, std::move(added), counts, nextPriority(), nullptr));
    }
    current_ = TextSnapshot(pieces::join(std::move(before), std::move(after)));
}

std::string TextStore::erase(std::size_t offset, std::size_t length)
{
    assert(offset <= current_.size());
    offset = std::min(offset, current_.size());
    // Uses the clamped offset, so the subtraction cannot wrap: in a text of 5 bytes, erase(3, 10)
    // removes 2.
    length = std::min(length, current_.size() - offset);
    assert(isBoundary(current_, offset) && isBoundary(current_, offset + length));
    // Keeps the same root, so sameAs() still holds for earlier snapshots.
    if (length == 0)
        return {};
    auto [before, rest] = pieces::split(current_.root(), offset);
    auto [removed, after] = pieces::split(rest, length);
    current_ = TextSnapshot(pieces::join(std::move(before), std::move(after)));
    return TextSnapshot(std::move(removed)).text();
}

TextEdit TextStore::replace(std::size_t offset, std::size_t length, std::string_view text)
{
    // Erasing first keeps `offset` right for both steps; inserting first would shift the range to
    // remove.
    std::string removed = erase(offset, length);
    insert(offset, text);
    return {offset, std::move(removed), std::string(text)};
}

void TextStore::apply(const TextEdit &edit)
{
    // Only the length of the removed text steers the erase; its bytes are compared in debug builds
    // alone. Undoing {5, "", "x"} applies {5, "x", ""}: one byte goes at 5 and nothing is
    // inserted.
    [[maybe_unused]] const std::string removed = erase(edit.offset, edit.removed.size());
    assert(removed == edit.removed);
    insert(edit.offset, edit.inserted);
}

std::size_t TextStore::pieceCount() const
{
    // Visits every node, so the cost grows with the number of pieces, unlike the queries that
    // descend one path.
    std::size_t count = 0;
    std::vector<const PieceNode *> pending;
    if (current_.root())
        pending.push_back(current_.root().get());
    while (!pending.empty()) {
        const PieceNode *n = pending.back();
        pending.pop_back();
        ++count;
        if (n->left)
            pending.push_back(n->left.get());
        if (n->right)
            pending.push_back(n->right.get());
    }
    return count;
}

} // namespace corvid

// TextStore: the text being edited, as a piece table over the document's own bytes.
//
// The original is the content's shared text (JSONContent::sharedText()), never copied; what
// edits insert is appended to an add buffer of fixed-size blocks that never move; a persistent
// treap of pieces (PieceTree) stitches the two together, each node counting bytes, line feeds and
// UTF-16 units of its subtree.
//
// Guarantees:
// - Byte exact: the text is exactly the original with the edits applied; BOM, NUL, CR, CR LF,
//   U+2028 and invalid-looking controls are bytes like any other.
// - Counts: a line ends after each LF and nothing else (TextSummary), as the parser, the line
//   index and the gutter count them; a CR LF is one line end, a lone CR none. The counts are
//   additive, so they stay exact when an edit splits a CR LF pair or brings a CR and an LF
//   together.
// - Cost: opening indexes the original in one pass (checkpoints of the counts every
//   StoreBuffer::interval bytes, about 1% of its size), so the line count is known at once: run
//   the constructor on the worker that read the file. An edit, and every query, is O(log n) in
//   the number of pieces plus a scan of at most one interval, independent of the text's size
//   and of line lengths; typing at one place extends one piece instead of adding pieces.
// - Snapshots: snapshot() is O(1) and immutable. A snapshot may be read on any thread, any
//   number of times at once, while this store (on its one owning thread) goes on editing.
//   Neither copies the text.
// - Offsets passed in are code point boundaries and inserted text is valid UTF-8 (the content
//   was checked when it was read); debug builds assert both.
//
//   TextStore store(content.sharedText());  // no copy; indexes on the calling thread
//   TextEdit typed = store.replace(store.current().lineStart(9), 0, "\"k\": 1,\n");
//   TextSnapshot saved = store.snapshot();  // hand it to the saving worker
//   store.apply(typed.inverse());           // undo: saved still reads the typed text
#pragma once

#include "text/store/TextEdit.h"
#include "text/store/TextSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace corvid {

class TextStore
{
public:
    // The empty text.
    TextStore() = default;
    // The text `original` holds (null for none), shared: the store keeps it alive and reads it
    // in place.
    explicit TextStore(std::shared_ptr<const std::string> original);

    TextStore(const TextStore &) = delete;
    TextStore &operator=(const TextStore &) = delete;
    TextStore(TextStore &&) = default;
    TextStore &operator=(TextStore &&) = default;

    // The text now, for queries (TextSnapshot); valid until the next edit.
    const TextSnapshot &current() const { return current_; }
    // The text now, for keeping or for another thread.
    TextSnapshot snapshot() const { return current_; }

    void insert(std::size_t offset, std::string_view text);
    // Removes [offset, offset + length), clamped to the end, and returns the removed bytes.
    std::string erase(std::size_t offset, std::size_t length);
    // Replaces [offset, offset + length) by `text`; the edit, for an undo history.
    TextEdit replace(std::size_t offset, std::size_t length, std::string_view text);
    // Performs a recorded edit (or its inverse) again: its removed bytes must be there.
    void apply(const TextEdit &edit);
    // Makes an earlier (or later) snapshot of this store the text again, O(1): an undo or redo
    // that kept snapshots rather than edits.
    void restore(TextSnapshot snapshot) { current_ = std::move(snapshot); }

    // Pieces in the tree: how fragmented the text is.
    std::size_t pieceCount() const;

private:
    Piece append(std::string_view text);
    std::uint32_t nextPriority();

    TextSnapshot current_;
    std::shared_ptr<StoreBuffer> block_; // the add buffer's block being filled
    std::uint64_t seed_ = 0;
};

} // namespace corvid

// TextSnapshot: the text of a TextStore at one moment, immutable, cheap to copy (one shared
// pointer) and readable from any thread while the store goes on editing.
//
// Offsets are bytes of the UTF-8 text unless named UTF-16; lines are numbered from 0, and a line
// starts at 0 and after every LF, nothing else (TextSummary), so that line N here is the parser's
// "Línea N + 1" and the gutter's. A CR before an LF is the last byte of its line's content (the
// view shows it as a visible symbol); a lone CR or U+2028 is content like any other. Every query
// is one or two descents of the piece tree plus a scan of at most one checkpoint interval:
// O(log n) in the number of pieces, whatever the text's size or the length of its lines.
//
//   TextSnapshot text = store.snapshot();               // on the GUI thread
//   worker([text] { validate(text.text()); });          // anywhere: the store may change meanwhile
//   const std::size_t line = text.lineOf(caret);
//   const std::size_t column = text.utf16Column(caret); // as a QString counts
//   for (std::string_view chunk : text.chunks(text.lineStart(line), 4096))
//       paint(chunk);                                   // the stored bytes, not a copy
#pragma once

#include "text/store/PieceTree.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// The stretches of a snapshot's bytes in order, as views into the store's buffers (valid while
// the snapshot that gave them lives): for (std::string_view chunk : snapshot.chunks(from, n)).
class TextChunks
{
public:
    class iterator
    {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        std::string_view operator*() const { return chunk_; }
        iterator &operator++();
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return done_; }

    private:
        friend class TextChunks;
        iterator(const PieceNode *root, std::size_t from, std::size_t length);

        std::vector<const PieceNode *> pending_; // nodes whose piece and right subtree are next
        std::string_view chunk_;
        std::size_t skip_ = 0; // bytes of the first piece before the range
        std::size_t remaining_ = 0;
        bool done_ = true;
    };

    TextChunks(PieceRoot root, std::size_t from, std::size_t length);
    iterator begin() const { return {root_.get(), from_, length_}; }
    std::default_sentinel_t end() const { return {}; }

private:
    PieceRoot root_;
    std::size_t from_;
    std::size_t length_;
};

class TextSnapshot
{
public:
    // The empty text.
    TextSnapshot() = default;
    // The store's: a tree of pieces it built.
    explicit TextSnapshot(PieceRoot root) : root_(std::move(root)) { }

    std::size_t size() const { return pieces::total(root_.get()).bytes; }
    bool empty() const { return size() == 0; }
    std::size_t utf16Size() const { return pieces::total(root_.get()).utf16; }
    // The LFs plus 1: an empty text, and the text after a last LF, are a line.
    std::size_t lineCount() const { return pieces::total(root_.get()).lineFeeds + 1; }

    // Where line `line` starts (after the previous line's LF), and where its content ends: the
    // offset of its own LF (a CR before it is content), size() for the last line. A line past
    // the last gives size().
    std::size_t lineStart(std::size_t line) const;
    std::size_t lineEnd(std::size_t line) const;
    // The line holding byte `offset`: the LFs before it, so that an LF belongs to the line it
    // ends; size() and beyond are on the last line.
    std::size_t lineOf(std::size_t offset) const;

    // UTF-16 units before byte `offset` (a code point boundary), clamped to the end.
    std::size_t utf16Offset(std::size_t offset) const;
    // The code point boundary at UTF-16 offset `units`; inside a surrogate pair, the start of
    // its code point; size() at and past the end.
    std::size_t byteOffset(std::size_t units) const;
    // The same within a line: units between the line's start and `offset`, and the offset
    // `units` into line `line`, clamped to the line's content end.
    std::size_t utf16Column(std::size_t offset) const;
    std::size_t byteOffset(std::size_t line, std::size_t units) const;

    // The byte at `offset` (as 0-255), or -1 at the end.
    int byteAt(std::size_t offset) const;

    // The bytes of [from, from + length), clamped to the end.
    std::string text(std::size_t from, std::size_t length) const;
    std::string text() const { return text(0, size()); }
    TextChunks chunks(std::size_t from, std::size_t length) const;

    // The same root: one text, not just equal bytes.
    bool sameAs(const TextSnapshot &other) const { return root_ == other.root_; }

    const PieceRoot &root() const { return root_; }

private:
    PieceRoot root_;
};

} // namespace corvid

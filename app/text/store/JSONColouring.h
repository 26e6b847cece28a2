// LineColouring: the token colours of one line of JSON text, by stretch, without colouring the
// whole line first.
//
// The tokens are lexical and look at ASCII bytes only: a number starts at '-' or a digit and
// runs over digits, '+', '-', '.', 'e', 'E'; a string runs from '"' to the next unescaped '"'
// or the line's end (a backslash escapes the byte after it, whatever it is), and is a key when
// it is closed and followed, after spaces and tabs only, by ':' on the same line; a lowercase run
// is a boolean if it is "true" or "false", null if "null", base otherwise; , : [ ] { } are
// punctuation; everything else is base. A token never spans a line feed.
//
// The scanner's state is cached at checkpoints every `spacing` bytes as far as the line has
// been scanned, so colouring a visible stretch [from, to) costs O(to - from + spacing) once the
// checkpoints before `from` exist. Whether a string that runs past `to` is a key is found once
// (bounded by the line) and kept with the checkpoints inside it. One LineColouring caches one
// line: asked about another lineStart it starts over.
//
//   LineColouring colours;
//   for (const TokenSpan &span : colours.tokens(text, start, end, firstVisible, lastVisible))
//       paint(span.begin, span.end, colourOf(span.kind));
//   store.replace(caret, 0, "1");
//   colours.edited(caret, 0, 1); // the next tokens() re-scans from the checkpoint before
#pragma once

#include "text/store/LineCheckpoints.h"
#include "text/store/TextSnapshot.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvid {

enum class TokenKind : std::uint8_t { base, key, string, number, boolean, null, punctuation };

// A token's byte offsets in the snapshot.
struct TokenSpan
{
    std::size_t begin = 0;
    std::size_t end = 0;
    TokenKind kind = TokenKind::base;

    bool operator==(const TokenSpan &) const = default;
};

class LineColouring
{
public:
    static constexpr std::size_t spacing = 4096;

    // The non-base tokens overlapping [from, to) of the line [lineStart, lineEnd), in order,
    // clipped to [from, to).
    std::vector<TokenSpan> tokens(const TextSnapshot &text, std::size_t lineStart,
        std::size_t lineEnd, std::size_t from, std::size_t to);

    // The line was edited: at `offset`, `removed` bytes were replaced by `inserted` bytes, all
    // within the line (for an edit that adds or removes a line feed, clear()). What is before
    // the edit stays; the next query re-scans from the checkpoint before it, and where the
    // scanner's state at a later checkpoint (shifted) is the same again keeps the rest. Another
    // edit where the last one was (typing) is O(1); one elsewhere O(checkpoints after it).
    void edited(std::size_t offset, std::size_t removed, std::size_t inserted);
    void clear();

    // The bytes tokens() would scan before reaching `from`: from the last exact checkpoint
    // before it, or the line's start. A worker can colour a copy that far instead.
    std::size_t scanBefore(std::size_t lineStart, std::size_t from) const;

private:
    // The scanner's state before a byte: the token it is in and what finishing it needs.
    struct State
    {
        // afterString: a closed string, a key if spaces and tabs then ':' follow.
        enum class Mode : std::uint8_t { none, number, word, string, escape, afterString };
        Mode mode = Mode::none;
        std::uint8_t wordLength = 0; // up to 6: a longer run is no keyword either
        char word[5] = {};
        // Which string, for the checkpoints inside one to share its kind: a number of its own
        // rather than its offset, which an edit before it would change.
        std::uint64_t string = 0;

        bool inString() const { return mode >= Mode::string; }
        // The same as far as scanning on goes.
        bool scansLike(const State &other) const
        {
            return mode == other.mode && wordLength == other.wordLength
                && std::equal(word, word + 5, other.word);
        }
    };
    enum class Decision : std::uint8_t { unknown, key, string };
    struct Mark
    {
        std::size_t offset = 0;
        State state;
        Decision decision = Decision::unknown; // of the string it is in
        std::size_t lookAhead = 0; // bytes past it that decided
    };
    class Walk;

    LineCheckpoints<Mark> marks_;
    std::uint64_t strings_ = 0; // numbers given to strings so far
};

} // namespace corvid

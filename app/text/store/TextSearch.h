// TextSearch: the matches of a search text in a snapshot by simple case folding, on any thread.
// The find bar matches by jsoncore::TextMatcher's rule instead (TextFinder); TextMatch is shared.
//
// The rule: matching is case-insensitive by simple case folding, code point by code point
// (ICU's u_foldCase: "CLAVE" finds "clave", "K" the Kelvin sign, "σ" a final "ς"; "ß" does not
// find "ss", nor "é" an "e" with a combining accent: they are other code points). A match never
// crosses a line: a search text holding a line break (LF, CR or U+2029) finds nothing. Matches do
// not overlap: each line is scanned from its start and the scan resumes after a match, so "aa"
// finds two in "aaaaa", at 0 and 2. A match is the same number of code points as the search text
// but not always the same number of bytes.
//
// Cost: one pass over the snapshot's chunks, which are the stored bytes, not a copy. The scan
// jumps between the bytes that can start a match (the UTF-8 lead bytes of every code point that
// folds like the search text's first one, two or three of them for a letter), so it runs at
// about memory speed on ordinary text; a match straddling two pieces of an edited text is found
// like any other. The stop token is polled, and the progress callback called, every
// progressBytes scanned: a stopped search returns what it found so far.
//
//   const TextSearch search(needle);                // on the GUI thread, or anywhere
//   worker([text = store.snapshot(), search, stop] {
//       return search.findAll(text, stop);          // starts, sorted, non-overlapping
//   });
//   const TextMatch first = search.matchAt(text, starts.front());   // {begin, end}
#pragma once

#include "text/store/TextSnapshot.h"

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

namespace corvid {

struct TextMatch
{
    std::size_t begin = 0; // bytes
    std::size_t end = 0;

    friend bool operator==(const TextMatch &, const TextMatch &) = default;
};

class TextSearch
{
public:
    static constexpr std::size_t progressBytes = std::size_t(1) << 22;
    // The matches found so far and the offset scanned up to.
    using Progress = std::function<void(std::span<const std::size_t> found, std::size_t scanned)>;

    // `needle` is UTF-8; an empty one, or one that is not valid UTF-8, finds nothing.
    explicit TextSearch(std::string_view needle);

    bool findsNothing() const { return folded_.empty(); }

    // Where the matches in the whole text start, or those inside [from, to) (both clamped to the
    // text's size; `from` a code point boundary, scanned as if a line started there).
    std::vector<std::size_t> findAll(
        const TextSnapshot &text, std::stop_token stop = {}, const Progress &progress = {}) const;
    std::vector<std::size_t> findAll(const TextSnapshot &text, std::size_t from, std::size_t to,
        std::stop_token stop = {}, const Progress &progress = {}) const;

    // The match starting at `begin`, or the empty {begin, begin} if none starts there.
    TextMatch matchAt(const TextSnapshot &text, std::size_t begin) const;
    // The most bytes a match can have: a match ending after an offset starts at most this far
    // before it.
    std::size_t maxMatchBytes() const { return maxBytes_; }

    // Every code point whose simple case folding is `folded` (which must be a folding, as
    // u_foldCase gives), sorted: the ones a search for `folded` accepts at a position.
    static std::vector<char32_t> foldingTo(char32_t folded);

private:
    enum class Verdict { match, mismatch, needMore };
    struct Check
    {
        Verdict verdict;
        std::size_t length; // of the match
    };

    // Whether the bytes at `at` (the first of `bytes`) match; needMore when they ran out first.
    Check check(std::string_view bytes) const;
    // The same at `offset` of `text`, reading across pieces, up to `to`.
    Check checkAcross(const TextSnapshot &text, std::size_t offset, std::size_t to) const;
    // The first position at or after `from` and before `to` in `bytes` holding a first byte.
    std::size_t nextCandidate(const unsigned char *bytes, std::size_t from, std::size_t to) const;

    std::vector<char32_t> folded_; // the needle, folded
    std::size_t maxBytes_ = 0; // the longest a match can be
    std::array<unsigned char, 4> firstBytes_ {};
    std::size_t firstByteCount_ = 0; // 0: more than four, use isFirst_
    std::array<bool, 256> isFirst_ {};
};

// TextSearch(needle).findAll(text, stop, progress).
std::vector<std::size_t> findAll(const TextSnapshot &text, std::string_view needle,
    std::stop_token stop = {}, const TextSearch::Progress &progress = {});

} // namespace corvid

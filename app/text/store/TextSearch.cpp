/*
 * Finds a needle in a snapshot without regard to case, comparing code points after simple case
 * folding. The constructor folds the needle once and works out which bytes a match can begin with
 * and how long it can be. findAll then walks the pieces in slices: nextCandidate skips to a
 * possible first byte, check compares from there, and checkAcross joins bytes of several pieces
 * only when a piece ends inside a possible match. The scan resumes after each match, so matches
 * don't overlap.
 */
#include "text/store/TextSearch.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvid {

namespace {

constexpr char32_t invalid = 0xFFFFFFFF; // folds like no code point
constexpr std::size_t sliceBytes = std::size_t(1) << 20; // scanned between stop checks

// An invalid code point of length 1 is a bad byte to step over; with length 0 the bytes so far are
// a valid start that more bytes could complete.
struct Decoded
{
    char32_t codePoint;
    std::size_t length; // 0: the sequence runs past the bytes given
};

// One code point, strictly (no overlongs, surrogates or values past U+10FFFF); a byte that
// starts no valid sequence is one invalid code point of its own.
Decoded decode(const unsigned char *s, std::size_t n)
{
    const unsigned char lead = s[0];
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        // The second byte's range depends on the lead: after E0 it starts at A0, which bars
        // overlongs, and after ED it ends at 9F, which bars surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {invalid, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i == n)
            return {invalid, 0};
        const unsigned char next = s[i];
        if (next < low || next > high)
            return {invalid, 1};
        // Only the second byte has a narrowed range. C3 91 gives 3, then (3 << 6) | 0x11 = 0xD1.
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

char32_t fold(char32_t c)
{
    return char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
}

std::size_t utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

unsigned char utf8Lead(char32_t c)
{
    if (c < 0x80)
        return static_cast<unsigned char>(c);
    if (c < 0x800)
        return static_cast<unsigned char>(0xC0 | (c >> 6));
    if (c < 0x10000)
        return static_cast<unsigned char>(0xE0 | (c >> 12));
    return static_cast<unsigned char>(0xF0 | (c >> 18));
}

// (folding, code point) for every code point that folding changes, sorted: built once by
// asking ICU about every code point (a few milliseconds), so that it is exact by construction.
const std::vector<std::pair<char32_t, char32_t>> &foldedFrom()
{
    // Initializing a local static is thread-safe, so searches that start together on several
    // threads build one table.
    static const std::vector<std::pair<char32_t, char32_t>> table = [] {
        std::vector<std::pair<char32_t, char32_t>> pairs;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (const char32_t f = fold(c); f != c)
                pairs.emplace_back(f, c);
        }
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }();
    return table;
}

const std::array<unsigned char, 128> asciiFolding = [] {
    std::array<unsigned char, 128> table {};
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return table;
}();

} // namespace

std::vector<char32_t> TextSearch::foldingTo(char32_t folded)
{
    std::vector<char32_t> found;
    // For k the result is K, k and the Kelvin sign U+212A; k folds to itself, so the table lacks
    // it and it is added here.
    if (fold(folded) == folded)
        found.push_back(folded);
    const auto &table = foldedFrom();
    for (auto at
         = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, char32_t>(folded, 0));
         at != table.end() && at->first == folded; ++at)
        found.push_back(at->second);
    std::sort(found.begin(), found.end());
    return found;
}

TextSearch::TextSearch(std::string_view needle)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(needle.data());
    std::vector<char32_t> folded;
    for (std::size_t at = 0; at < needle.size();) {
        const Decoded d = decode(bytes + at, needle.size() - at);
        // A cut sequence also decodes as invalid, so the loop returns before adding a length of 0
        // without end. folded_ is assigned last, so an early return leaves it unset.
        if (d.codePoint == invalid || d.codePoint == U'\n' || d.codePoint == U'\r'
            || d.codePoint == U'\u2029')
            return;
        folded.push_back(fold(d.codePoint));
        at += d.length;
    }
    if (folded.empty())
        return;
    for (const char32_t c : folded) {
        std::size_t longest = 0;
        // A match can be longer than the needle: k takes one byte but the Kelvin sign three, so
        // each k adds 3 to the bound.
        for (const char32_t candidate : foldingTo(c))
            longest = std::max(longest, utf8Length(candidate));
        maxBytes_ += longest;
    }
    for (const char32_t candidate : foldingTo(folded.front())) {
        const unsigned char lead = utf8Lead(candidate);
        // Candidates can share a lead byte, as É (C3 89) and é (C3 A9) do; one slot serves both.
        if (isFirst_[lead])
            continue;
        isFirst_[lead] = true;
        if (firstByteCount_ < firstBytes_.size())
            firstBytes_[firstByteCount_] = lead;
        ++firstByteCount_;
    }
    // With more lead bytes than slots the list is incomplete, and 0 sends nextCandidate to the
    // isFirst_ table instead.
    if (firstByteCount_ > firstBytes_.size())
        firstByteCount_ = 0;
    folded_ = std::move(folded);
}

// Tells a mismatch from bytes that ran out while still agreeing, since only the second is worth
// joining with the next piece. The length of a match counts the text's bytes, not the needle's.
TextSearch::Check TextSearch::check(std::string_view bytes) const
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t at = 0;
    for (const char32_t wanted : folded_) {
        if (at == n)
            return {Verdict::needMore, 0};
        if (s[at] < 0x80) {
            if (asciiFolding[s[at]] != wanted)
                return {Verdict::mismatch, 0};
            ++at;
            continue;
        }
        const Decoded d = decode(s + at, n - at);
        if (d.length == 0)
            return {Verdict::needMore, 0};
        if (d.codePoint == invalid || fold(d.codePoint) != wanted)
            return {Verdict::mismatch, 0};
        at += d.length;
    }
    return {Verdict::match, at};
}

TextSearch::Check TextSearch::checkAcross(
    const TextSnapshot &text, std::size_t offset, std::size_t to) const
{
    std::string bytes;
    // No match is longer than maxBytes_, which bounds the copy. Each added piece makes check start
    // again from the first byte.
    for (const std::string_view chunk : text.chunks(offset, std::min(maxBytes_, to - offset))) {
        bytes.append(chunk);
        if (const Check c = check(bytes); c.verdict != Verdict::needMore)
            return c;
    }
    return {Verdict::mismatch, 0}; // the text ends inside the match
}

// Returns `to` when no byte in [from, to) can begin a match. The bytes sought are lead bytes, so a
// candidate never falls inside a valid sequence.
std::size_t TextSearch::nextCandidate(
    const unsigned char *bytes, std::size_t from, std::size_t to) const
{
    if (firstByteCount_ == 1) {
        const void *at = std::memchr(bytes + from, firstBytes_[0], to - from);
        return at ? std::size_t(static_cast<const unsigned char *>(at) - bytes) : to;
    }
    std::size_t at = from;
#if defined(__SSE2__)
    if (firstByteCount_ > 1) {
        // Unused slots repeat the first byte.
        __m128i wanted[4];
        for (std::size_t i = 0; i < 4; ++i)
            wanted[i] = _mm_set1_epi8(char(firstBytes_[i < firstByteCount_ ? i : 0]));
        auto hits = [&](const unsigned char *p) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i any = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, wanted[0]), _mm_cmpeq_epi8(v, wanted[1])),
                _mm_or_si128(_mm_cmpeq_epi8(v, wanted[2]), _mm_cmpeq_epi8(v, wanted[3])));
            return unsigned(_mm_movemask_epi8(any));
        };
        // Stops where 32 bytes no longer fit, so nothing past `to` is read; the loop below takes
        // the rest.
        for (; at + 32 <= to; at += 32) {
            const unsigned mask = hits(bytes + at) | (hits(bytes + at + 16) << 16);
            if (mask != 0)
                return at + std::size_t(__builtin_ctz(mask));
        }
    }
#endif
    for (; at < to; ++at) {
        if (isFirst_[bytes[at]])
            return at;
    }
    return to;
}

TextMatch TextSearch::matchAt(const TextSnapshot &text, std::size_t begin) const
{
    // An empty range at begin means that no match starts there.
    if (findsNothing() || begin >= text.size())
        return {begin, begin};
    const Check c = checkAcross(text, begin, text.size());
    return {begin, begin + (c.verdict == Verdict::match ? c.length : 0)};
}

std::vector<std::size_t> TextSearch::findAll(
    const TextSnapshot &text, std::stop_token stop, const Progress &progress) const
{
    return findAll(text, 0, text.size(), std::move(stop), progress);
}

std::vector<std::size_t> TextSearch::findAll(const TextSnapshot &text, std::size_t from,
    std::size_t to, std::stop_token stop, const Progress &progress) const
{
    std::vector<std::size_t> found;
    to = std::min(to, text.size());
    if (findsNothing() || from >= to)
        return found;
    std::size_t next = from; // where the scan resumes: after the last match, or a candidate
    std::size_t chunkStart = from;
    std::size_t reported = from;
    for (const std::string_view chunk : text.chunks(from, to - from)) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(chunk.data());
        const std::size_t chunkEnd = chunkStart + chunk.size();
        for (std::size_t sliceStart = chunkStart; sliceStart < chunkEnd;) {
            const std::size_t sliceEnd = std::min(chunkEnd, sliceStart + sliceBytes);
            while (next < sliceEnd) {
                const std::size_t at
                    = chunkStart + nextCandidate(bytes, next - chunkStart, sliceEnd - chunkStart);
                if (at == sliceEnd) {
                    next = sliceEnd;
                    break;
                }
                // Compares up to the end of the piece, not of the slice, so a match may leave next
                // beyond sliceEnd; with checkAcross, even beyond the piece. The loops then skip
                // ahead to it.
                Check c = check(chunk.substr(at - chunkStart));
                if (c.verdict == Verdict::needMore)
                    c = chunkEnd < to ? checkAcross(text, at, to) : Check {Verdict::mismatch, 0};
                if (c.verdict == Verdict::match) {
                    found.push_back(at);
                    // Searching aa in aaaa finds 0, resumes at 2 and finds 2, but not 1.
                    next = at + c.length;
                } else {
                    next = at + 1;
                }
            }
            sliceStart = sliceEnd;
            // A stopped search returns the matches so far, with nothing to mark them as partial.
            if (stop.stop_requested())
                return found;
            // `next` is past the slice and past every match found.
            if (progress && next - reported >= progressBytes) {
                reported = next;
                // Matches still to come start at or after next. A tail shorter than progressBytes
                // gets no call, only the returned vector.
                progress(found, next);
            }
        }
        chunkStart = chunkEnd;
    }
    return found;
}

std::vector<std::size_t> findAll(const TextSnapshot &text, std::string_view needle,
    std::stop_token stop, const TextSearch::Progress &progress)
{
    return TextSearch(needle).findAll(text, std::move(stop), progress);
}

} // namespace corvid

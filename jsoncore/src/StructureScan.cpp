/*
 * Counts the commas, colons, opening brackets and empty bracket pairs that lie outside strings,
 * without parsing the text. Each block of 64 bytes becomes bit masks; unescaped quotes are turned
 * into an inside-string mask by a prefix xor, and tally counts what remains outside. State carries
 * the open string, a pending escape and a trailing bracket into the next block, so blocks must
 * come in order, with finish last. Large texts are cut into pieces counted in parallel under both
 * assumptions, starting outside or inside a string, and add then picks the reading that fits.
 */
#include "StructureScan.h"

#include <jsoncore/ParallelPieces.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// AVX2 code is enabled function by function through target attributes and chosen at run time by
// hasAVX2, so the rest of the program can be built for older processors.
#define CORVID_SCAN_AVX2 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jsoncore::detail {

namespace {

using Masks = StructureScan::Masks;

// Bit i of each mask stands for byte p[i]. A full block of 64 bytes must be readable at p, though
// it need not be aligned.
[[gnu::always_inline]] inline Masks masks(const char *p)
{
    Masks m {};
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    const __m128i comma = _mm_set1_epi8(','), colon = _mm_set1_epi8(':');
    // '[' and '{' differ only in 0x20, as do ']' and '}'.
    const __m128i lower = _mm_set1_epi8(0x20);
    const __m128i open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        // '[' is 0x5B and '{' is 0x7B, so setting 0x20 makes both 0x7B. The other characters are
        // compared unfolded, because folding would turn the control byte 0x0C into a comma, 0x2C.
        const __m128i folded = _mm_or_si128(v, lower);
        auto bits = [&](__m128i eq) {
            return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(eq)))
                << (16 * i);
        };
        m.quote |= bits(_mm_cmpeq_epi8(v, quote));
        m.backslash |= bits(_mm_cmpeq_epi8(v, backslash));
        m.comma |= bits(_mm_cmpeq_epi8(v, comma));
        m.colon |= bits(_mm_cmpeq_epi8(v, colon));
        m.open |= bits(_mm_cmpeq_epi8(folded, open));
        m.close |= bits(_mm_cmpeq_epi8(folded, close));
    }
#else
    for (std::size_t i = 0; i < StructureScan::blockSize; ++i) {
        const std::uint64_t bit = std::uint64_t {1} << i;
        const char c = p[i];
        m.quote |= c == '"' ? bit : 0;
        m.backslash |= c == '\\' ? bit : 0;
        m.comma |= c == ',' ? bit : 0;
        m.colon |= c == ':' ? bit : 0;
        m.open |= (c == '[' || c == '{') ? bit : 0;
        m.close |= (c == ']' || c == '}') ? bit : 0;
    }
#endif
    return m;
}

#if defined(CORVID_SCAN_AVX2)

[[gnu::always_inline]] __attribute__((target("avx2"))) inline std::uint64_t bitsOf(
    __m256i eq, int shift)
{
    // The movemask result is a signed int, negative when byte 31 matches. Going through uint32_t
    // keeps the sign from filling the upper 32 bits.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(eq)))
        << shift;
}

// The same masks, 32 bytes at a time.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline Masks masksAVX2(const char *p)
{
    Masks m {};
    const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\');
    const __m256i comma = _mm256_set1_epi8(','), colon = _mm256_set1_epi8(':');
    const __m256i lower = _mm256_set1_epi8(0x20);
    const __m256i open = _mm256_set1_epi8('{'), close = _mm256_set1_epi8('}');
    for (int i = 0; i < 2; ++i) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * i));
        const __m256i folded = _mm256_or_si256(v, lower);
        const int shift = 32 * i;
        m.quote |= bitsOf(_mm256_cmpeq_epi8(v, quote), shift);
        m.backslash |= bitsOf(_mm256_cmpeq_epi8(v, backslash), shift);
        m.comma |= bitsOf(_mm256_cmpeq_epi8(v, comma), shift);
        m.colon |= bitsOf(_mm256_cmpeq_epi8(v, colon), shift);
        m.open |= bitsOf(_mm256_cmpeq_epi8(folded, open), shift);
        m.close |= bitsOf(_mm256_cmpeq_epi8(folded, close), shift);
    }
    return m;
}

#endif

// Bytes that follow an unescaped backslash. Backslashes are rare outside escaped texts, so they
// are walked one by one.
std::uint64_t escapedBytes(std::uint64_t backslashes, std::uint64_t &carry)
{
    // A carry of 1 means the previous block ended in an unescaped backslash, so bit 0 is escaped
    // here. A backslash at bit 0 is then plain text and starts no escape of its own.
    std::uint64_t escaped = carry;
    carry = 0;
    for (std::uint64_t b = backslashes & ~escaped; b;) {
        const std::uint64_t bit = b & (0 - b);
        if (bit >> 63) {
            carry = 1;
            break;
        }
        escaped |= bit << 1;
        // Removes the backslash and the byte it escapes, so pairs are consumed together. With
        // backslashes at bits 0 and 1 and a quote at 2, only bit 1 is escaped and the quote
        // counts; a third backslash at 2 would escape a quote at 3.
        b &= ~(bit | bit << 1);
    }
    return escaped;
}

// The quotes that open or close strings.
[[gnu::always_inline]] inline std::uint64_t unescapedQuotes(
    StructureScan::State &st, const Masks &m)
{
    // The carry must be tested as well: a block without backslashes can still begin with an
    // escaped quote, and the call is what clears the carry.
    const std::uint64_t escaped
        = m.backslash || st.escapeCarry ? escapedBytes(m.backslash, st.escapeCarry) : 0;
    return m.quote & ~escaped;
}

// Counts the block, given the prefix xor of its unescaped quotes (from each quote up to the
// next). Inlined into each loop, so that each is compiled for its own instruction set.
[[gnu::always_inline]] inline void tally(
    StructureScan::State &st, const Masks &m, std::uint64_t quotesPrefixXor)
{
    // With quotes at bits 2 and 5 the prefix xor sets bits 2 to 4. If the block began inside a
    // string, insideCarry is all ones and flips this, so bits 2 to 4 are outside instead.
    const std::uint64_t inside = quotesPrefixXor ^ st.insideCarry;
    // Spreads the last bit over the word: 0 - 1 is all ones, 0 - 0 is zero.
    st.insideCarry = 0 - (inside >> 63);
    const std::uint64_t outside = ~inside;
    const std::uint64_t open = m.open & outside;
    st.commas += static_cast<std::uint64_t>(std::popcount(m.comma & outside));
    st.colons += static_cast<std::uint64_t>(std::popcount(m.colon & outside));
    st.openings += static_cast<std::uint64_t>(std::popcount(open));
    // An opening bracket shifted by one must meet a closing one, so "[]" counts but "[ ]" does
    // not. openCarry covers a pair split between two blocks.
    if (const std::uint64_t pairs = ((open << 1) | st.openCarry) & m.close & outside)
        st.emptyPairs += static_cast<std::uint64_t>(std::popcount(pairs));
    st.openCarry = open >> 63;
}

[[gnu::always_inline]] inline std::uint64_t shiftedPrefixXor(std::uint64_t x)
{
    // Doubling the shift from 1 to 32 makes each bit the xor of itself and all lower bits. For
    // bits 2 and 5 the result is bits 2, 3 and 4, as the copies further up cancel out.
    for (int shift = 1; shift < 64; shift *= 2)
        x ^= x << shift;
    return x;
}

#if defined(CORVID_SCAN_AVX2)

[[gnu::always_inline]] __attribute__((target("avx2"))) inline bool quoteOrBackslashAVX2(
    const char *p)
{
    const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\');
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    const __m256i hits = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(a, quote), _mm256_cmpeq_epi8(a, backslash)),
        _mm256_or_si256(_mm256_cmpeq_epi8(b, quote), _mm256_cmpeq_epi8(b, backslash)));
    // testz gives 1 when no bit is set, so the negation is true if at least one of the 64 bytes is
    // a quote or a backslash.
    return !_mm256_testz_si256(hits, hits);
}

// A carry-less product with all ones is the prefix xor, in one instruction.
[[gnu::always_inline]] __attribute__((target("pclmul"))) inline std::uint64_t clmulPrefixXor(
    std::uint64_t x)
{
    // Selector 0 multiplies the low halves. The low 64 bits of the product hold the answer; the
    // upper ones lie beyond the block.
    const __m128i product
        = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

// Returns the start of the remainder, fewer than 64 bytes, which is left for a later call or for
// finish.
__attribute__((target("avx2,pclmul,popcnt"))) const char *blocksAVX2(
    StructureScan::State &state, const char *p, const char *end)
{
    StructureScan::State st = state;
    for (; static_cast<std::size_t>(end - p) >= StructureScan::blockSize;
         p += StructureScan::blockSize) {
        // Inside a long string only its end matters: a block without quote or backslash changes
        // nothing but the escape it may start with.
        if (st.insideCarry && !quoteOrBackslashAVX2(p)) {
            st.escapeCarry = 0;
            st.openCarry = 0;
            continue;
        }
        const Masks m = masksAVX2(p);
        tally(st, m, clmulPrefixXor(unescapedQuotes(st, m)));
    }
    state = st;
    return p;
}

// Both readings of a piece's blocks: from the same quotes, each its own inside mask.
__attribute__((target("avx2,pclmul,popcnt"))) const char *pieceBlocksAVX2(
    StructureScan::State &outside, StructureScan::State &inside, const char *p, const char *end)
{
    StructureScan::State a = outside, b = inside;
    for (; static_cast<std::size_t>(end - p) >= StructureScan::blockSize;
         p += StructureScan::blockSize) {
        const Masks m = masksAVX2(p);
        // Escapes do not depend on the reading, so the escape carry is kept in a alone. The
        // shortcut for long strings does not apply here, because one of the two readings is
        // outside whenever the other is inside.
        const std::uint64_t quotes = clmulPrefixXor(unescapedQuotes(a, m));
        tally(a, m, quotes);
        tally(b, m, quotes);
    }
    outside = a;
    inside = b;
    return p;
}

#endif

void pieceBlocksBaseline(
    StructureScan::State &outside, StructureScan::State &inside, const Masks &m)
{
    const std::uint64_t quotes = shiftedPrefixXor(unescapedQuotes(outside, m));
    tally(outside, m, quotes);
    tally(inside, m, quotes);
}

bool hasAVX2()
{
#if defined(CORVID_SCAN_AVX2)
    // Asked once and remembered. All three features are required, because the block functions are
    // compiled to use them and would fault on a processor that lacks one.
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")
        && __builtin_cpu_supports("pclmul");
    return avx2;
#else
    return false;
#endif
}

} // namespace

StructureScan::Piece::Piece()
{
    // This reading assumes that a string is already open at the piece's first byte.
    inside_.insideCarry = ~std::uint64_t {0};
}

const char *StructureScan::Piece::blocks(const char *p, const char *end)
{
#if defined(CORVID_SCAN_AVX2)
    if (hasAVX2())
        return pieceBlocksAVX2(outside_, inside_, p, end);
#endif
    for (; static_cast<std::size_t>(end - p) >= blockSize; p += blockSize)
        pieceBlocksBaseline(outside_, inside_, masks(p));
    return p;
}

void StructureScan::Piece::finish(const char *p, const char *end)
{
    // Spaces match none of the masks, so the padding adds no counts, and an open string still
    // reaches bit 63 and stays in insideCarry for add. The remainder must fit in one block.
    char padded[blockSize];
    std::memset(padded, ' ', blockSize);
    std::memcpy(padded, p, static_cast<std::size_t>(end - p));
    pieceBlocksBaseline(outside_, inside_, masks(padded));
}

const char *StructureScan::pieceStart(const char *at, const char *end)
{
    // Moves a cut to the right until no escape or empty pair can straddle it: a cut between '['
    // and ']' ends up after the ']'. It reads the byte before the cut, so `at` must not be the
    // first byte of the text.
    while (at < end && (at[-1] == '\\' || at[-1] == '[' || at[-1] == '{'))
        ++at;
    return at;
}

void StructureScan::add(const Piece &piece)
{
    // Pieces must be added in text order: whether the text so far ends inside a string decides
    // which reading of this piece is the true one, and that reading's ending decides the next.
    const State &counts = state_.insideCarry ? piece.inside_ : piece.outside_;
    state_.commas += counts.commas;
    state_.colons += counts.colons;
    state_.openings += counts.openings;
    state_.emptyPairs += counts.emptyPairs;
    state_.insideCarry = counts.insideCarry;
    // The piece ended on no backslash and no opening bracket: the next begins afresh.
    state_.escapeCarry = 0;
    state_.openCarry = 0;
    publish();
}

const char *StructureScan::blocks(const char *p, const char *end)
{
#if defined(CORVID_SCAN_AVX2)
    if (hasAVX2()) {
        p = blocksAVX2(state_, p, end);
        publish();
        return p;
    }
#endif
    return baselineBlocks(p, end);
}

// Gives the same counts as the AVX2 path, with the narrower masks and the prefix xor done by
// shifts.
const char *StructureScan::baselineBlocks(const char *p, const char *end)
{
    State st = state_;
    for (; static_cast<std::size_t>(end - p) >= blockSize; p += blockSize) {
        const Masks m = masks(p);
        tally(st, m, shiftedPrefixXor(unescapedQuotes(st, m)));
    }
    state_ = st;
    publish();
    return p;
}

// Comes last, because the padding would separate these bytes from whatever followed them.
void StructureScan::finish(const char *p, const char *end)
{
    char padded[blockSize];
    std::memset(padded, ' ', blockSize);
    std::memcpy(padded, p, static_cast<std::size_t>(end - p));
    const Masks m = masks(padded);
    tally(state_, m, shiftedPrefixXor(unescapedQuotes(state_, m)));
    publish();
}

namespace {

// A large text is counted in pieces side by side, one thread each: memory keeps up with several
// scans, and the parse waits for the count. The first piece is the caller's.
constexpr std::size_t scanInPiecesFrom = std::size_t {32} << 20;
// A text of 32 MiB can thus be cut into 4 pieces, and the maximum of 8 is reached from 64 MiB,
// given enough hardware threads.
constexpr std::size_t minimumScanPiece = std::size_t {8} << 20;
constexpr unsigned maximumScanPieces = 8;

// Counts [p, end) into `counted` in steps of `pollBytes`; false when the stop came first.
template<class Counter>
bool scanPolling(Counter &counted, const char *p, const char *end, const std::stop_token &stop,
    std::size_t pollBytes)
{
    while (static_cast<std::size_t>(end - p) >= StructureScan::blockSize) {
        // pollBytes must be at least one block, or p would not advance. It need not be a multiple:
        // a step of 100 counts 64 bytes, and the next step resumes from there.
        const auto step = std::min<std::size_t>(static_cast<std::size_t>(end - p), pollBytes);
        p = counted.blocks(p, p + step);
        // Once p has reached the end the count is complete, so a late stop no longer discards it.
        if (p != end && stop.stop_requested())
            return false;
    }
    counted.finish(p, end);
    return true;
}

} // namespace

// A stop yields a default scan instead of partial counts, so the caller has to ask the token to
// tell it from a real result.
StructureScan StructureScan::count(
    std::string_view text, const std::stop_token &stop, std::size_t pollBytes)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (text.size() < scanInPiecesFrom) {
        StructureScan scan;
        return scanPolling(scan, begin, end, stop, pollBytes) ? scan : StructureScan {};
    }
    // hardware_concurrency may return 0 when unknown, which the clamp turns into 1. A text of 40
    // MiB on 16 threads gives 5 pieces.
    const auto pieces = static_cast<unsigned>(std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), text.size() / minimumScanPiece),
        1, maximumScanPieces));
    std::array<const char *, maximumScanPieces + 1> bounds {};
    bounds[0] = begin;
    // The maximum keeps the bounds in order even if a long run of brackets or backslashes pushes a
    // cut past the next one. An empty piece adds no counts and passes the string state on
    // unchanged.
    for (unsigned i = 1; i < pieces; ++i)
        bounds[i] = std::max(bounds[i - 1], pieceStart(begin + text.size() / pieces * i, end));
    bounds[pieces] = end;
    std::array<Piece, maximumScanPieces> counted;
    std::atomic<bool> stopped = false;
    // Each piece writes to its own element of counted; the stop flag is shared, and so atomic.
    runPieces<maximumScanPieces>(pieces, [&](unsigned i) noexcept {
        if (!scanPolling(counted[i], bounds[i], bounds[i + 1], stop, pollBytes))
            stopped = true;
    });
    if (stopped)
        return {};
    StructureScan scan;
    // Runs in order on the calling thread, since the string state at each cut is known only once
    // the earlier pieces are added.
    for (unsigned i = 0; i < pieces; ++i)
        scan.add(counted[i]);
    return scan;
}

} // namespace jsoncore::detail

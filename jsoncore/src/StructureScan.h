// A pass over JSON text ahead of the parse that counts, outside strings, the commas, colons,
// opening brackets and the empty pairs "[]" and "{}", 64 bytes at a time. For a valid document
// that gives its exact number of values (1 + commas + openings - empty pairs, when no empty
// container holds whitespace) and of members (colons), so the parser can reserve its tables once.
// For invalid text the counts still bound what the parser builds before it stops: every value
// after a container's first follows a comma, and the prefix the parser accepts quotes exactly
// as this pass does.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jsoncore::detail {

class StructureScan
{
public:
    static constexpr std::size_t blockSize = 64;

    std::uint64_t commas = 0;
    std::uint64_t colons = 0;
    std::uint64_t openings = 0;
    std::uint64_t emptyPairs = 0;

    // Values a valid document of the text scanned holds.
    std::uint64_t values() const { return 1 + commas + openings - emptyPairs; }

    // Whole blocks of [p, end); returns where the unscanned rest begins.
    const char *blocks(const char *p, const char *end)
    {
        for (; static_cast<std::size_t>(end - p) >= blockSize; p += blockSize)
            block(p);
        return p;
    }

    // The rest, fewer than blockSize bytes, padded with spaces.
    void finish(const char *p, const char *end)
    {
        char padded[blockSize];
        std::memset(padded, ' ', blockSize);
        std::memcpy(padded, p, static_cast<std::size_t>(end - p));
        block(padded);
    }

private:
    struct Masks
    {
        std::uint64_t quote, backslash, comma, colon, open, close;
    };

    static Masks masks(const char *p)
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
        for (std::size_t i = 0; i < blockSize; ++i) {
            const std::uint64_t bit = 1ull << i;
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

    // Bytes that follow an unescaped backslash. Backslashes are rare outside escaped texts, so
    // they are walked one by one.
    std::uint64_t escapedBytes(std::uint64_t backslashes)
    {
        std::uint64_t escaped = escapeCarry_;
        escapeCarry_ = 0;
        for (std::uint64_t b = backslashes & ~escaped; b;) {
            const std::uint64_t bit = b & (0 - b);
            if (bit >> 63) {
                escapeCarry_ = 1;
                break;
            }
            escaped |= bit << 1;
            b &= ~(bit | bit << 1);
        }
        return escaped;
    }

    void block(const char *p)
    {
        const Masks m = masks(p);
        const std::uint64_t escaped = m.backslash || escapeCarry_ ? escapedBytes(m.backslash) : 0;
        // Each unescaped quote flips the state: a prefix xor marks the bytes inside strings.
        std::uint64_t inside = m.quote & ~escaped;
        for (int shift = 1; shift < 64; shift *= 2)
            inside ^= inside << shift;
        inside ^= insideCarry_;
        insideCarry_ = 0 - (inside >> 63);
        const std::uint64_t outside = ~inside;
        const std::uint64_t open = m.open & outside;
        commas += static_cast<std::uint64_t>(std::popcount(m.comma & outside));
        colons += static_cast<std::uint64_t>(std::popcount(m.colon & outside));
        openings += static_cast<std::uint64_t>(std::popcount(open));
        emptyPairs += static_cast<std::uint64_t>(
            std::popcount(((open << 1) | openCarry_) & m.close & outside));
        openCarry_ = open >> 63;
    }

    std::uint64_t escapeCarry_ = 0; // the last block ended in an unescaped backslash
    std::uint64_t insideCarry_ = 0; // all ones when the last block ended inside a string
    std::uint64_t openCarry_ = 0; // the last block ended in an opening bracket
};

} // namespace jsoncore::detail

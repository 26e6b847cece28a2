// Tight byte loops shared by the parser and the serializer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jsoncore::detail {

// Space, tab, line feed and carriage return, as one bit set: a single test per byte.
inline bool isJSONWhitespace(unsigned char c)
{
    constexpr std::uint64_t set = (1ull << ' ') | (1ull << '\t') | (1ull << '\n') | (1ull << '\r');
    return c <= ' ' && ((set >> c) & 1);
}

// The first byte in [p, end) that is a quotation mark, a backslash or below 0x20: where a plain
// run inside a JSON string stops. `end` when there is none.
inline const char *findStringSpecial(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i below = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i hit
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                _mm_cmpeq_epi8(_mm_max_epu8(v, below), below));
        int mask = _mm_movemask_epi8(hit);
        if (mask)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20)
            return p;
    }
    return end;
}

// Past the decimal digits starting at p, eight at a time. A byte is a digit when its high
// nibble is 3 and adding 6 keeps it so; a carry out of a non-digit byte only disturbs later
// bytes, so the lowest flagged byte is exactly the first non-digit.
inline const char *skipDigits(const char *p, const char *end)
{
    static_assert(std::endian::native == std::endian::little, "byte order of the digit test");
    constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0ull, three = 0x3030303030303030ull;
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        std::uint64_t flags = ((x & high) ^ three) | (((x + 0x0606060606060606ull) & high) ^ three);
        if (flags)
            return p + __builtin_ctzll(flags) / 8;
        p += 8;
    }
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    return p;
}

// Past the whitespace starting at p. Indentation comes in long runs of one byte, which the wide
// loop takes 16 at a time.
inline const char *skipJSONWhitespace(const char *p, const char *end)
{
    while (p < end && isJSONWhitespace(static_cast<unsigned char>(*p))) {
        ++p;
#if defined(__SSE2__)
        while (end - p >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            int spaces = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
            if (spaces != 0xFFFF) {
                p += __builtin_ctz(static_cast<unsigned>(~spaces));
                break;
            }
            p += 16;
        }
#endif
    }
    return p;
}

} // namespace jsoncore::detail

// Eight bytes at a time: the tests the line scanners use to skip runs of bytes that change
// nothing (plain ASCII for cells, string content for colours).
//
//   if ((load(p) & highBits) == 0 && !hasByte(load(p), '\t')) cells += 8;
#pragma once

#include <cstdint>
#include <cstring>

namespace corvid::bytewords {

inline constexpr std::uint64_t highBits = 0x8080808080808080ULL;
inline constexpr std::uint64_t lowBits = 0x0101010101010101ULL;

inline std::uint64_t load(const unsigned char *p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Whether any of the eight bytes is `byte` (the zero-byte test on word ^ byte).
inline bool hasByte(std::uint64_t word, unsigned char byte)
{
    const std::uint64_t x = word ^ (lowBits * byte);
    return ((x - lowBits) & ~x & highBits) != 0;
}

} // namespace corvid::bytewords

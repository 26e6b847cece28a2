// LineColouring: the token colours of a stretch of one line. (Interim version: scans the line
// from its start up to the stretch.)
#pragma once

#include "text/store/TextSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvid {

enum class TokenKind : std::uint8_t { base, key, string, number, boolean, null, punctuation };

struct TokenSpan
{
    std::size_t begin = 0;
    std::size_t end = 0;
    TokenKind kind = TokenKind::base;
};

class LineColouring
{
public:
    static constexpr std::size_t spacing = 4096;
    std::vector<TokenSpan> tokens(const TextSnapshot &text, std::size_t lineStart,
        std::size_t lineEnd, std::size_t from, std::size_t to);
    void edited(std::size_t offset, std::size_t removed, std::size_t inserted);
    void clear();
};

} // namespace corvid

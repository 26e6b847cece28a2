// The Unicode services the model relies on, on top of ICU. Texts are UTF-8, of any length: ICU
// takes 32-bit lengths, so long texts go to it in pieces cut where the result cannot change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jsoncore::detail {

// Extended grapheme clusters in `text`; invalid UTF-8 counts as U+FFFD per maximal subpart.
// ICU reads at most `windowBytes` at once, from one cluster boundary to the next window (a
// cluster longer than a window counts once per window it spans); tests make it small.
inline constexpr std::size_t graphemeWindowBytes = std::size_t {1} << 30;
std::int64_t graphemeCount(std::string_view text, std::size_t windowBytes = graphemeWindowBytes);

// Bytes taken by the first `clusters` extended grapheme clusters of `text` (all of it when it
// has fewer).
std::size_t graphemePrefixBytes(std::string_view text, std::size_t clusters);

// How NFC splits a text: pieces of at least `pieceBytes` (the last may be shorter), each ending
// before a character with a normalization boundary before it, so that each normalizes alone. A
// piece that reaches no boundary within `maxPieceBytes`, which only a gigabyte of combining marks
// in a row does, is kept as it is. Tests make both small.
struct NFCPieceSizes
{
    std::size_t pieceBytes = std::size_t {1} << 20;
    std::size_t maxPieceBytes = std::size_t {1} << 30;
};

// The NFC form of well-formed UTF-8 (ill-formed bytes are copied as they are).
std::string toNFC(std::string_view text, NFCPieceSizes sizes = {});

// Equal under canonical equivalence. Compares the NFC forms piece by piece, without holding
// either whole.
bool canonicallyEqual(std::string_view a, std::string_view b, NFCPieceSizes sizes = {});

// What keys sort and compare by: NFC when it may differ from the text, else the text.
std::string comparisonForm(std::string_view text);

// Without the characters of the White_Space property at either end.
std::string_view trimWhiteSpace(std::string_view text);

// The Unicode default lower-case mapping, the same in every locale.
std::string toLowerDefault(std::string_view text);

// Strict UTF-8 well-formedness: no overlongs, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view bytes);
// The offset of the first byte of the first ill-formed sequence (a sequence cut by the end
// included), or npos when the bytes are well-formed.
std::size_t firstInvalidUTF8(std::string_view bytes);

inline bool isASCII(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

} // namespace jsoncore::detail

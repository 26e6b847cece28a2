// The Unicode services the model relies on, on top of ICU. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jsoncore::detail {

// Extended grapheme clusters in `text`; invalid UTF-8 counts as U+FFFD per maximal subpart.
std::int64_t graphemeCount(std::string_view text);

// Bytes taken by the first `clusters` extended grapheme clusters of `text` (all of it when it
// has fewer).
std::size_t graphemePrefixBytes(std::string_view text, std::size_t clusters);

// The NFC form; invalid UTF-8 is replaced by U+FFFD.
std::string toNFC(std::string_view text);

// Equal under canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);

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

// EncodingRepair: the bytes of a file that is not UTF-8 made into UTF-8, for a copy the user
// can mend. The original bytes are only read.
//
//   switch (EncodingRepair::detect(bytes)) {
//   case EncodingRepair::Source::utf8:    text = EncodingRepair::replacingInvalidUTF8(bytes);
//   break; default:                              text = EncodingRepair::fromUTF16(bytes);
//   }
//   auto content = JSONContent::fromData(std::move(text));   // always UTF-8 now
#pragma once

#include <string>
#include <string_view>

namespace jsoncore {

struct EncodingRepair
{
    enum class Source { utf8, utf16LittleEndian, utf16BigEndian };

    // UTF-16 when the bytes start with its byte order mark (FF FE or FE FF), else UTF-8.
    static Source detect(std::string_view bytes);

    // Each ill-formed sequence replaced by U+FFFD, one for each maximal subpart as the Unicode
    // standard recommends ("\xE2\x82(" gives "\uFFFD(", "\xC0\xAF" gives two); everything
    // well-formed, a UTF-8 byte order mark included, kept byte for byte.
    static std::string replacingInvalidUTF8(std::string_view bytes);

    // UTF-16 in the order its byte order mark names, converted without the mark; an unpaired
    // surrogate and an odd last byte each become U+FFFD. Bytes without the mark give "".
    static std::string fromUTF16(std::string_view bytes);
};

} // namespace jsoncore

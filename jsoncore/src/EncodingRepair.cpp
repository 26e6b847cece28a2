/*
 * Turns bytes into valid UTF-8, writing U+FFFD wherever they cannot be decoded. The byte order
 * mark alone tells the encodings apart, and the UTF-16 path reads it again to learn the byte
 * order, so its input must still carry the mark. The UTF-8 path never looks for a mark, so
 * choosing between the two is left to the caller.
 */
#include <jsoncore/EncodingRepair.h>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace jsoncore {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

void appendUTF8(std::string &out, UChar32 c)
{
    char encoded[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(encoded, length, c);
    out.append(encoded, static_cast<std::size_t>(length));
}

} // namespace

EncodingRepair::Source EncodingRepair::detect(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE"))
        return Source::utf16LittleEndian;
    if (bytes.starts_with("\xFE\xFF"))
        return Source::utf16BigEndian;
    return Source::utf8;
}

std::string EncodingRepair::replacingInvalidUTF8(std::string_view bytes)
{
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::string out;
    out.reserve(bytes.size());
    std::int64_t at = 0;
    while (at < length) {
        const std::int64_t start = at;
        UChar32 c;
        // ICU's macro consumes one maximal subpart of an ill-formed sequence, giving c < 0.
        U8_NEXT(data, at, length, c);
        // A truncated sequence gives one mark, not one per byte: E2 82 followed by 'b' becomes
        // U+FFFD and then 'b'.
        if (c < 0)
            out.append(replacement);
        else
            out.append(bytes.substr(
                static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    return out;
}

std::string EncodingRepair::fromUTF16(std::string_view bytes)
{
    const Source order = detect(bytes);
    // Without a mark the byte order is unknown, so the result is empty, as it is for a mark with
    // nothing after it.
    if (order == Source::utf8)
        return {};
    const bool little = order == Source::utf16LittleEndian;
    const auto unit = [&](std::size_t at) {
        const auto first = static_cast<std::uint8_t>(bytes[at]);
        const auto second = static_cast<std::uint8_t>(bytes[at + 1]);
        // Little-endian 3D D8 gives 0xD83D.
        return static_cast<char16_t>(little ? first | second << 8 : first << 8 | second);
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 2; // past the mark
    while (at + 1 < bytes.size()) {
        const char16_t lead = unit(at);
        at += 2;
        if (!U16_IS_SURROGATE(lead)) {
            appendUTF8(out, lead);
        } else if (U16_IS_SURROGATE_LEAD(lead) && at + 1 < bytes.size() && U16_IS_TRAIL(unit(at))) {
            // D83D DE00 becomes U+1F600, four bytes of UTF-8.
            appendUTF8(out, U16_GET_SUPPLEMENTARY(lead, unit(at)));
            at += 2;
        } else {
            // Only the unpaired unit is consumed, so the next is decoded by itself: D83D 0041
            // gives U+FFFD and then 'A'.
            out.append(replacement);
        }
    }
    if (at < bytes.size())
        out.append(replacement); // half a code unit at the end
    return out;
}

} // namespace jsoncore

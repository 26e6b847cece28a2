#include "Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cassert>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <memory>
#include <vector>

namespace jsoncore::detail {

namespace {

// UTF-8 to UTF-16, each ill-formed subsequence replaced by U+FFFD.
icu::UnicodeString toUTF16(std::string_view text)
{
    icu::UnicodeString out;
    if (text.empty())
        return out;
    std::int32_t capacity = static_cast<std::int32_t>(text.size()) + 1;
    UChar *buffer = out.getBuffer(capacity);
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(buffer, capacity, &length, text.data(),
        static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
    out.releaseBuffer(U_SUCCESS(status) ? length : 0);
    return out;
}

icu::BreakIterator &characterBreaks()
{
    // Creating an iterator loads rule data: keep one per thread.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        assert(U_SUCCESS(status) && it);
        return it;
    }();
    return *iterator;
}

std::int64_t clusterCountICU(std::string_view text)
{
    // UText reads the UTF-8 in place, with 64-bit lengths, and reads ill-formed bytes as U+FFFD.
    UErrorCode status = U_ZERO_ERROR;
    UText *ut
        = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    icu::BreakIterator &it = characterBreaks();
    it.setText(ut, status);
    std::int64_t count = 0;
    for (std::int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next())
        ++count;
    utext_close(ut);
    return count;
}

} // namespace

std::int64_t graphemeCount(std::string_view text)
{
    // Between two ASCII bytes there is always a cluster boundary, except inside CR LF: no ASCII
    // character extends, joins or pairs with its neighbour. So only runs around non-ASCII bytes
    // need ICU, and those are measured one run at a time.
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    auto sureBreak = [&](std::size_t k) {
        return bytes[k - 1] < 0x80 && bytes[k] < 0x80
            && !(bytes[k - 1] == '\r' && bytes[k] == '\n');
    };
    std::int64_t count = 0;
    std::size_t start = 0;
    while (start < n) {
        std::size_t k = start + 1;
        while (k < n && !sureBreak(k))
            ++k;
        if (k - start == 1)
            ++count;
        else
            count += clusterCountICU(text.substr(start, k - start));
        start = k;
    }
    return count;
}

std::size_t graphemePrefixBytes(std::string_view text, std::size_t clusters)
{
    // Plain ASCII without carriage returns: one byte per cluster (see graphemeCount).
    std::size_t probe = std::min(text.size(), clusters + 1);
    bool plain = true;
    for (std::size_t i = 0; i < probe && plain; ++i)
        plain = static_cast<unsigned char>(text[i]) < 0x80 && text[i] != '\r';
    if (plain)
        return std::min(text.size(), clusters);
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<std::int64_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    UText *ut = utext_openUTF8(nullptr, text.data(), length, &status);
    icu::BreakIterator &it = characterBreaks();
    it.setText(ut, status);
    std::size_t end = 0;
    for (std::size_t n = 0; n < clusters; ++n) {
        std::int32_t b = it.next();
        if (b == icu::BreakIterator::DONE) {
            end = static_cast<std::size_t>(length);
            break;
        }
        end = static_cast<std::size_t>(b);
    }
    utext_close(ut);
    return end;
}

std::string toNFC(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    assert(U_SUCCESS(status));
    icu::UnicodeString normalized = nfc->normalize(toUTF16(text), status);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

namespace {
// The text under which canonical equivalence compares: ASCII and ill-formed texts as they are
// (so two different ill-formed texts never become equal through U+FFFD), others in NFC.
bool needsNFC(std::string_view text)
{
    return !isASCII(text) && isValidUTF8(text);
}
} // namespace

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    bool na = needsNFC(a), nb = needsNFC(b);
    if (!na && !nb)
        return false;
    return (na ? toNFC(a) : std::string(a)) == (nb ? toNFC(b) : std::string(b));
}

std::string comparisonForm(std::string_view text)
{
    return needsNFC(text) ? toNFC(text) : std::string(text);
}

std::string_view trimWhiteSpace(std::string_view text)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
            break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string toLowerDefault(std::string_view text)
{
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no Turkish dotless i or other tailoring, whatever the process says.
    icu::CaseMap::utf8ToLower("", 0,
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink, nullptr,
        status);
    return U_SUCCESS(status) ? out : std::string(text);
}

bool isValidUTF8(std::string_view bytes)
{
    return firstInvalidUTF8(bytes) == std::string_view::npos;
}

std::size_t firstInvalidUTF8(std::string_view bytes)
{
    const auto *start = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *p = start;
    const auto *end = p + bytes.size();
    while (p < end) {
        // ASCII runs 32 bytes, then eight bytes at a time.
#if defined(__SSE2__)
        while (end - p >= 32) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
            if (_mm_movemask_epi8(_mm_or_si128(a, b)))
                break;
            p += 32;
        }
#endif
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0; // overlong
            if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90; // overlong
            if (c == 0xF4)
                hi = 0x8F; // above U+10FFFF
        } else {
            return std::size_t(p - start);
        }
        if (end - p <= extra)
            return std::size_t(p - start);
        if (p[1] < lo || p[1] > hi)
            return std::size_t(p - start);
        for (int i = 2; i <= extra; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return std::size_t(p - start);
        p += extra + 1;
    }
    return std::string_view::npos;
}

} // namespace jsoncore::detail

#include "Unicode.h"

#include "jsoncore/BreakIterators.h"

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

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The code point at `at` (negative when ill-formed) and the bytes it takes.
UChar32 codePointAt(std::string_view text, std::size_t at, std::size_t &bytes)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(text.data() + at);
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 4));
    std::int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    bytes = static_cast<std::size_t>(i);
    return c;
}

// The start of the code point that ends at `end` (not before `begin`), or `end - 1` when the
// bytes before `end` are not a whole one.
std::size_t codePointBefore(std::string_view text, std::size_t begin, std::size_t end)
{
    std::size_t at = end - 1;
    while (at > begin && end - at < 4 && isContinuation(static_cast<unsigned char>(text[at])))
        --at;
    std::size_t bytes;
    if (codePointAt(text, at, bytes) >= 0 && at + bytes == end)
        return at;
    return end - 1;
}

// ICU's break iterators keep 32-bit positions: a long run is read in windows. A window ends at a
// code point's start, so every boundary before its end is one of the whole run (the rules look
// back no further than the window's start, which is a boundary), and the next window starts at
// the last of them.
std::int64_t clusterCountICU(std::string_view text, std::size_t windowBytes)
{
    icu::BreakIterator &it = characterBreaks();
    std::int64_t count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = std::min(windowBytes, text.size() - at);
        const bool last = at + length == text.size();
        if (!last) {
            while (length > 0 && isContinuation(static_cast<unsigned char>(text[at + length])))
                --length;
            if (length == 0) {
                std::size_t bytes;
                codePointAt(text, at, bytes);
                length = std::max<std::size_t>(bytes, 1);
            }
        }
        // UText reads the UTF-8 in place and reads ill-formed bytes as U+FFFD.
        UErrorCode status = U_ZERO_ERROR;
        UText *ut
            = utext_openUTF8(nullptr, text.data() + at, static_cast<std::int64_t>(length), &status);
        it.setText(ut, status);
        std::size_t lastBoundary = 0;
        for (std::int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next()) {
            if (!last && static_cast<std::size_t>(b) == length)
                break;
            ++count;
            lastBoundary = static_cast<std::size_t>(b);
        }
        utext_close(ut);
        if (last)
            break;
        if (lastBoundary == 0) {
            // One cluster longer than the window.
            ++count;
            lastBoundary = length;
        }
        at += lastBoundary;
    }
    return count;
}

} // namespace

std::int64_t graphemeCount(std::string_view text, std::size_t windowBytes)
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
            count += clusterCountICU(text.substr(start, k - start), windowBytes);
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

namespace {

const icu::Normalizer2 &nfc()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *instance = icu::Normalizer2::getNFCInstance(status);
    assert(U_SUCCESS(status) && instance);
    return *instance;
}

// The text under which canonical equivalence compares: ASCII and ill-formed texts as they are
// (so two different ill-formed texts never become equal through U+FFFD), others in NFC.
bool needsNFC(std::string_view text)
{
    return !isASCII(text) && isValidUTF8(text);
}

// The comparison form of a text, one piece at a time (see NFCPieceSizes); a text that needs no
// NFC is one piece as it is.
class NFCPieces
{
public:
    NFCPieces(std::string_view text, bool normalize, NFCPieceSizes sizes)
        : text_(text), normalize_(normalize), sizes_(sizes)
    {
        assert(sizes.maxPieceBytes <= static_cast<std::size_t>(INT32_MAX));
    }

    // The next piece's form, empty at the end; valid until the next call.
    std::string_view next()
    {
        if (at_ == text_.size())
            return {};
        const std::size_t end = normalize_ ? pieceEnd() : text_.size();
        const std::string_view piece = text_.substr(at_, end - at_);
        at_ = end;
        if (!normalize_ || piece.size() > sizes_.maxPieceBytes)
            return piece;
        out_.clear();
        icu::StringByteSink<std::string> sink(&out_);
        UErrorCode status = U_ZERO_ERROR;
        nfc_.normalizeUTF8(0,
            icu::StringPiece(piece.data(), static_cast<std::int32_t>(piece.size())), sink, nullptr,
            status);
        return U_SUCCESS(status) ? std::string_view(out_) : piece;
    }

private:
    std::size_t pieceEnd() const
    {
        if (text_.size() - at_ <= sizes_.pieceBytes)
            return text_.size();
        std::size_t k = at_ + std::max<std::size_t>(sizes_.pieceBytes, 1);
        while (k < text_.size() && isContinuation(static_cast<unsigned char>(text_[k])))
            ++k;
        while (k < text_.size()) {
            std::size_t bytes;
            const UChar32 c = codePointAt(text_, k, bytes);
            if (c < 0 || nfc_.hasBoundaryBefore(c))
                return k;
            k += bytes;
        }
        return text_.size();
    }

    const icu::Normalizer2 &nfc_ = nfc();
    std::string_view text_;
    bool normalize_;
    NFCPieceSizes sizes_;
    std::size_t at_ = 0;
    std::string out_;
};

} // namespace

std::string toNFC(std::string_view text, NFCPieceSizes sizes)
{
    std::string out;
    out.reserve(text.size()); // most texts keep their size; growing would copy a long one
    NFCPieces pieces(text, true, sizes);
    for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next())
        out += piece;
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b, NFCPieceSizes sizes)
{
    if (a == b)
        return true;
    const bool na = needsNFC(a), nb = needsNFC(b);
    if (!na && !nb)
        return false;
    NFCPieces pa(a, na, sizes), pb(b, nb, sizes);
    std::string_view x, y;
    for (;;) {
        if (x.empty())
            x = pa.next();
        if (y.empty())
            y = pb.next();
        if (x.empty() || y.empty())
            return x.empty() && y.empty();
        const std::size_t n = std::min(x.size(), y.size());
        if (std::memcmp(x.data(), y.data(), n) != 0)
            return false;
        x.remove_prefix(n);
        y.remove_prefix(n);
    }
}

std::string comparisonForm(std::string_view text)
{
    return needsNFC(text) ? toNFC(text) : std::string(text);
}

std::string_view trimWhiteSpace(std::string_view text)
{
    auto isWhiteSpace
        = [](UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t bytes;
        if (!isWhiteSpace(codePointAt(text, start, bytes)))
            break;
        start += bytes;
    }
    std::size_t end = text.size();
    while (end > start) {
        const std::size_t previous = codePointBefore(text, start, end);
        std::size_t bytes;
        if (!isWhiteSpace(codePointAt(text, previous, bytes)))
            break;
        end = previous;
    }
    return text.substr(start, end - start);
}

std::string toLowerDefault(std::string_view text)
{
    // ICU takes 32-bit lengths: a long text goes in pieces cut at code points (only a final
    // sigma right at a cut, over a gigabyte in, could map otherwise).
    static constexpr std::size_t pieceBytes = std::size_t {1} << 30;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = std::min(pieceBytes, text.size() - at);
        while (at + length < text.size() && length > 1
            && isContinuation(static_cast<unsigned char>(text[at + length])))
            --length;
        UErrorCode status = U_ZERO_ERROR;
        // The root locale: no Turkish dotless i or other tailoring, whatever the process says.
        icu::CaseMap::utf8ToLower("", 0,
            icu::StringPiece(text.data() + at, static_cast<std::int32_t>(length)), sink, nullptr,
            status);
        if (U_FAILURE(status))
            return std::string(text);
        at += length;
    }
    return out;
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

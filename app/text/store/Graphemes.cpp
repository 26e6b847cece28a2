#include "text/store/Graphemes.h"

#include <jsoncore/BreakIterators.h>

#include <unicode/utext.h>

#include <cstdint>

namespace corvid::graphemes {

namespace {

using jsoncore::characterBreaks;

// The iterator over `bytes`, read in place (ill-formed bytes read as U+FFFD); closes its UText.
class Breaks
{
public:
    explicit Breaks(std::string_view bytes)
    {
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(
            nullptr, bytes.data(), static_cast<std::int64_t>(bytes.size()), &status);
        characterBreaks().setText(text_, status);
    }
    ~Breaks() { utext_close(text_); }
    Breaks(const Breaks &) = delete;
    Breaks &operator=(const Breaks &) = delete;

    icu::BreakIterator &operator*() const { return characterBreaks(); }

private:
    UText *text_ = nullptr;
};

// Between two ASCII bytes there is always a boundary, except inside CR LF: no ASCII character
// extends, joins or pairs with its neighbour. So ICU is asked only about the stretches around
// non-ASCII bytes, each from one such sure boundary to the next.
bool sureBoundary(const unsigned char *b, std::size_t n, std::size_t i)
{
    return i == n || (b[i - 1] < 0x80 && b[i] < 0x80 && !(b[i - 1] == '\r' && b[i] == '\n'));
}

// Calls `boundary` (inlined: it runs once per character) with each boundary in order until it
// returns false.
template<class Boundary>
void eachBoundary(std::string_view bytes, const Boundary &boundary)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t at = 0;
    while (at < n) {
        std::size_t next = at + 1;
        while (!sureBoundary(b, n, next))
            ++next;
        if (next == at + 1) {
            if (!boundary(next))
                return;
        } else {
            Breaks breaks(bytes.substr(at, next - at));
            for (std::int32_t k = (*breaks).next(); k != icu::BreakIterator::DONE;
                 k = (*breaks).next()) {
                if (!boundary(at + static_cast<std::size_t>(k)))
                    return;
            }
        }
        at = next;
    }
}

} // namespace

void forward(std::string_view bytes, const std::function<bool(std::size_t)> &boundary)
{
    eachBoundary(bytes, boundary);
}

Advance advance(std::string_view bytes, std::size_t steps, std::size_t limit, bool endIsFinal)
{
    Advance out;
    if (steps == 0 || limit == 0)
        return out;
    eachBoundary(bytes, [&](std::size_t boundary) {
        if (boundary == bytes.size() && !endIsFinal)
            return false;
        out.reached = boundary;
        ++out.taken;
        return out.taken < steps && boundary < limit;
    });
    return out;
}

std::size_t lastBefore(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    Breaks breaks(bytes);
    (*breaks).last();
    const std::int32_t b = (*breaks).previous();
    return b == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(b);
}

} // namespace corvid::graphemes

#include "text/store/JSONColouring.h"

namespace corvid {

std::vector<TokenSpan> LineColouring::tokens(
    const TextSnapshot &, std::size_t, std::size_t, std::size_t, std::size_t)
{
    return {};
}

void LineColouring::edited(std::size_t, std::size_t, std::size_t) { }

void LineColouring::clear() { }

} // namespace corvid

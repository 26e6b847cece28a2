// Graphemes: extended grapheme cluster boundaries of UTF-8 bytes, by ICU's rules, read in place.
// These are the rules the parser counts an error's column by, so a caret column, a go-to and an
// error's mark agree with the column a message names. (Qt's boundary finder carries tables of
// its own, which disagree with ICU's on some emoji and Indic sequences.)
//
//   graphemes::forward(bytes, [&](std::size_t end) { ++count; return count < wanted; });
//   auto [at, clusters] = graphemes::advance(bytes, 5, bytes.size(), true);
//   std::size_t start = graphemes::lastBefore(bytes);  // the cluster that ends the bytes
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace corvid::graphemes {

// Calls `boundary` with each boundary in (0, bytes.size()], in order, until it returns false.
void forward(std::string_view bytes, const std::function<bool(std::size_t)> &boundary);

// From the start of `bytes` (a boundary): where `steps` clusters lead, stopping at the first
// boundary at or past `limit`, and how many were taken. The end of the bytes is a boundary only
// when `endIsFinal` (else the bytes are a window that may cut a cluster).
struct Advance
{
    std::size_t reached = 0;
    std::size_t taken = 0;
};
Advance advance(std::string_view bytes, std::size_t steps, std::size_t limit, bool endIsFinal);

// The last boundary before bytes.size(); 0 when the bytes are one cluster or empty.
std::size_t lastBefore(std::string_view bytes);

} // namespace corvid::graphemes

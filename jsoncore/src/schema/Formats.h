// The formats "format" asserts when asked: date-time, date and time (RFC 3339), email (the
// address form of RFC 5321 without quoted local parts or address literals), ipv4 and ipv6
// (RFC 2673 dotted quads, RFC 4291 text forms), uri (RFC 3986 absolute URI) and uuid (RFC 4122).
#pragma once

#include "schema/Program.h"

#include <string_view>

namespace jsoncore::schema {

// Whether `text` has the format; formats not listed above accept anything.
bool hasFormat(Format format, std::string_view text);

} // namespace jsoncore::schema

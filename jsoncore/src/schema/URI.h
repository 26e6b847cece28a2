// URI references as JSON Schema uses them: resolution against a base (RFC 3986 section 5.2,
// dot segments removed), the split at the fragment, and JSON Pointer fragments percent-decoded.
// Plain string work, no network and no file access.
//
//   resolveReference("http://a/b/c.json", "../d.json#/x")   // "http://a/d.json#/x"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jsoncore::schema {

std::string resolveReference(std::string_view base, std::string_view reference);
// (the URI without its fragment, the fragment without '#'); the fragment is empty when absent.
std::pair<std::string, std::string> splitFragment(std::string_view uri);
// The reference tokens of a fragment that is a JSON Pointer ("" or starting with '/'), its
// percent-encoding and ~0 / ~1 undone; none for anything else (a plain-name anchor).
std::optional<std::vector<std::string>> pointerTokens(std::string_view fragment);
// A JSON Pointer token written back: '~' as ~0 and '/' as ~1.
std::string escapeToken(std::string_view token);

} // namespace jsoncore::schema

// ReferenceJSON: a second, deliberately plain reading of the accepted grammar, the written
// format and style detection, kept apart from jsoncore so that the fuzz targets can compare the
// two answer for answer. Clarity over speed; no recursion, since fuzz inputs nest deeply.
//
//   auto expected = fuzzref::parse(input);      // nodes in document order, or the first error
//   fuzzref::write(nodes, 0, JSONStyle::compact())
#pragma once

#include <jsoncore/JSONStyle.h>
#include <jsoncore/NodeKind.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fuzzref {

struct Node
{
    jsoncore::NodeKind kind;
    std::string key;
    std::string scalar;
    std::int32_t parent; // index into the node list; -1 for the root value
    std::vector<std::int32_t> children;
};

struct Error
{
    std::string_view message; // one of jsoncore::messages
    std::int64_t offset;
};

// The root value first, then every value in document order; or the first error.
std::variant<std::vector<Node>, Error> parse(std::string_view input);

// The subtree under nodes[start] as a document of its own.
std::string write(const std::vector<Node> &nodes, std::int32_t start, jsoncore::JSONStyle style);

// Tree equality: same shape and kinds, texts equal under canonical equivalence, keys compared
// only for object members. Nothing when a compared text is not UTF-8, where no rule applies.
std::optional<bool> equal(const std::vector<Node> &a, const std::vector<Node> &b);

jsoncore::JSONStyle detectStyle(std::string_view text);

// Well-formed UTF-8: no overlongs, no surrogates, nothing above U+10FFFF.
bool isStrictUTF8(std::string_view bytes);
// Where the first ill-formed sequence starts; the size when there is none.
std::size_t strictUTF8Prefix(std::string_view bytes);

// Nothing for text that is not well-formed UTF-8.
std::optional<std::string> nfc(std::string_view text);

std::int64_t lineAt(std::string_view text, std::int64_t offset);
std::int64_t lineStartAt(std::string_view text, std::int64_t offset);
// Nothing when the line holds invalid UTF-8 before offset, where the count depends on how many
// replacement characters a decoder substitutes.
std::optional<std::int64_t> columnAt(std::string_view text, std::int64_t offset);

// Printable form of arbitrary bytes for failure reports.
std::string escaped(std::string_view bytes, std::size_t limit = 512);

} // namespace fuzzref

// JSONParser: JSON text (UTF-8 bytes) to JSONTree, in one pass, without recursion.
//
//   auto tree = JSONParser::parse(R"({"a":[1,2]})");
//   if (!tree) show(tree.error().errorDescription());
//   auto verdict = JSONParser::check(text);  // the node count, or the same error, and no tree
//
// The grammar is strict RFC 8259 JSON plus a leading byte order mark, which is skipped. A long
// parse polls `stop` before a value once each further 1,048,576 bytes and then fails with
// JSONParseError::cancelled(); at each poll it can report the bytes parsed (WorkProgress). A
// document with more slots than JSONTree::maxSlots, or with a text longer than maxTextBytes, is
// refused as too large.
#pragma once

#include <jsoncore/JSONParseError.h>
#include <jsoncore/JSONTree.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace jsoncore {

struct WorkProgress;

class JSONParser
{
public:
    // Copies the text once; unescaped strings of the tree then point into that copy.
    static std::expected<JSONTree, JSONParseError> parse(
        std::string_view text, std::stop_token stop = {});
    // No copy: the tree keeps the shared text alive and points into it.
    static std::expected<JSONTree, JSONParseError> parse(
        std::shared_ptr<const std::string> text, std::stop_token stop = {});
    // The same, reporting the bytes parsed so far to `progress` (its total is the text's size).
    static std::expected<JSONTree, JSONParseError> parse(
        std::shared_ptr<const std::string> text, std::stop_token stop, WorkProgress *progress);
    // The verdict parse() gives, without the tree: its nodeCount() or the very same error
    // (cancellation and limits included). Holds nothing beyond a stack of the open containers.
    static std::expected<std::int64_t, JSONParseError> check(
        std::string_view text, std::stop_token stop = {});

    static constexpr std::int64_t cancellationInterval = 1'048'576;
    // A string, key or number longer than this many bytes (4 GiB - 1) fails with
    // messages::documentTooLarge.
    static constexpr std::uint64_t maxTextBytes = 4'294'967'295;
};

} // namespace jsoncore

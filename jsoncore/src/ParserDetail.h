// The parser and its check with their limits as parameters, so tests can reach them with small
// input.
#pragma once

#include <jsoncore/JSONParser.h>

namespace jsoncore::detail {

std::expected<JSONTree, JSONParseError> parse(std::shared_ptr<const std::string> text,
    std::stop_token stop, std::int64_t maxSlots,
    std::uint64_t maxTextBytes = JSONParser::maxTextBytes, WorkProgress *progress = nullptr);

std::expected<std::int64_t, JSONParseError> check(std::string_view text, std::stop_token stop,
    std::int64_t maxSlots, std::uint64_t maxTextBytes = JSONParser::maxTextBytes);

} // namespace jsoncore::detail

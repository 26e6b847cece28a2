// The parser with its slot limit as a parameter, so tests can reach the limit with small input.
#pragma once

#include <jsoncore/JSONParser.h>

namespace jsoncore::detail {

std::expected<JSONTree, JSONParseError> parse(
    std::shared_ptr<const std::string> text, std::stop_token stop, std::int64_t maxSlots);

} // namespace jsoncore::detail

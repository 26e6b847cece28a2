// The JSONPath query grammar read into a Program, with the type rules of its functions: one pass
// over the text by a machine with an explicit stack of open constructs (queries, brackets,
// expressions, function calls), so a query nested ten thousand levels deep costs heap, not stack.
#pragma once

#include "jsonpath/Program.h"

#include <jsoncore/JSONPathQuery.h>

#include <expected>
#include <memory>
#include <string_view>

namespace jsoncore::jsonpath {

std::expected<std::shared_ptr<JSONPathQuery::Program>, JSONPathError> parseProgram(
    std::string_view query);

} // namespace jsoncore::jsonpath

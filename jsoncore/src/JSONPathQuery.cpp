#include "jsonpath/Evaluator.h"
#include "jsonpath/Parser.h"
#include "jsonpath/Program.h"

#include <jsoncore/JSONPathQuery.h>

namespace jsoncore {

JSONPathQuery::JSONPathQuery(std::shared_ptr<const Program> program) : program_(std::move(program))
{ }

std::expected<JSONPathQuery, JSONPathError> JSONPathQuery::parse(std::string_view query)
{
    auto program = jsonpath::parseProgram(query);
    if (!program)
        return std::unexpected(std::move(program.error()));
    return JSONPathQuery(std::move(*program));
}

std::vector<NodeID> JSONPathQuery::evaluate(const JSONTree &tree, std::stop_token stop) const
{
    return jsonpath::evaluateProgram(*program_, tree, std::move(stop));
}

} // namespace jsoncore

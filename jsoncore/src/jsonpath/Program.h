// The compiled form of a JSONPath query: flat tables addressed by index, so that neither building
// nor destroying a deeply nested query recurses.
//
// queries[0] is the whole query. A filter selector names an entry of `exprs`; a query inside an
// expression names an entry of `queries`. Literal texts are kept decoded (strings) or as written
// (numbers).
#pragma once

#include "jsonpath/Regex.h"

#include <jsoncore/JSONPathQuery.h>
#include <jsoncore/NodeKind.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace jsoncore::jsonpath {

inline constexpr std::int64_t maxExactInteger = 9'007'199'254'740'991; // 2^53 - 1

struct Selector
{
    enum class Kind : std::uint8_t { name, wildcard, index, slice, filter };
    Kind kind = Kind::wildcard;
    std::string name;
    std::int64_t index = 0;
    std::optional<std::int64_t> start, end;
    std::int64_t step = 1;
    std::int32_t filter = -1; // in exprs
};

struct Segment
{
    bool descendant = false;
    std::vector<Selector> selectors;
};

struct Query
{
    bool absolute = true; // $, else @
    bool singular = true; // only single name or index selectors in child segments
    std::vector<Segment> segments;
};

enum class Function : std::uint8_t { length, count, match, search, value };

// The declared types of function parameters and results.
enum class Type : std::uint8_t { value, logical, nodes };

struct Literal
{
    NodeKind kind = NodeKind::null;
    std::string text; // string: decoded; number: as written; bool: "true"/"false"
};

struct Expr
{
    enum class Kind : std::uint8_t { literal, query, function, compare, and_, or_, not_ };
    enum class Op : std::uint8_t { eq, ne, lt, le, gt, ge };
    Kind kind = Kind::literal;
    Op op = Op::eq;
    Function function = Function::length;
    bool parenthesized = false;
    // Nothing below needs the evaluation to descend into a query that is not singular.
    bool direct = true;
    std::int64_t offset = 0; // in the query text
    std::int32_t a = -1, b = -1; // operands (literal, query: the entry in its table)
    std::vector<std::int32_t> args;
    // match and search with a literal pattern: compiled once (null when it is no I-Regexp).
    std::shared_ptr<const CompiledRegex> pattern;
};

} // namespace jsoncore::jsonpath

namespace jsoncore {

struct JSONPathQuery::Program
{
    std::vector<jsonpath::Query> queries;
    std::vector<jsonpath::Expr> exprs;
    std::vector<jsonpath::Literal> literals;
};

} // namespace jsoncore

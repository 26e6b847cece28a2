// JSONPathQuery: a JSONPath query (RFC 9535) parsed once and evaluated against any tree.
//
// parse() accepts the whole grammar (child and descendant segments; name, wildcard, index, slice
// and filter selectors; the functions length, count, match, search and value) and refuses a query
// that is not well-typed, with a Spanish message and the byte offset of the fault. evaluate()
// returns the nodelist in the order the RFC gives it (selectors in their order, each node's
// children in document order, object members in file order), duplicates kept. Numbers compare
// by their exact decimal value as written. Neither recurses, and evaluation polls the stop
// token (a stopped evaluation returns what it found so far).
//
//   auto query = JSONPathQuery::parse("$..book[?@.price < 10].title");
//   if (!query) show(query.error().message, query.error().offset);
//   else for (NodeID id : query->evaluate(tree, stop)) mark(id);
#pragma once

#include <jsoncore/JSONTree.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace jsoncore {

struct JSONPathError
{
    std::string message; // Spanish
    std::int64_t offset = 0; // byte offset in the query
};

class JSONPathQuery
{
public:
    static std::expected<JSONPathQuery, JSONPathError> parse(std::string_view query);
    std::vector<NodeID> evaluate(const JSONTree &tree, std::stop_token stop = {}) const;

    struct Program; // the compiled query; immutable, so copies share it

private:
    explicit JSONPathQuery(std::shared_ptr<const Program> program);
    std::shared_ptr<const Program> program_;
};

} // namespace jsoncore

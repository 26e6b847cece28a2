// Any bytes as a JSONPath query (up to a first NUL; what follows it, when it is JSON, is the
// document, else a small fixed one): parsing either refuses with a message and an offset inside
// the query, or accepts; parsing again gives the same verdict. An accepted query evaluates to
// live nodes of the document, and a stop requested beforehand gives a prefix of that nodelist.

#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONPathQuery.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "FuzzCheck.h"

using jsoncore::JSONParser;
using jsoncore::JSONPathQuery;
using jsoncore::JSONTree;
using jsoncore::NodeID;

namespace {

constexpr std::string_view fallbackDocument = R"({"a": [1, 2.0, {"b": "x", "c": [true, null]}],
 "b": {"a": {"b": -0}, "": "é", "k": 10e-1}, "c": [[], {}, "ab", 3, "a"]})";

// Linked into the tree: the root, or a node whose parent chain reaches it.
bool isLive(const JSONTree &tree, NodeID id)
{
    if (id.raw <= 0 || id.raw >= tree.slotCount())
        return false;
    const NodeID root = tree.root();
    for (NodeID at = id; at != root;) {
        const auto parent = tree.parent(at);
        if (!parent || parent->raw == 0)
            return false;
        at = *parent;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const auto split = input.find('\0');
    const std::string_view text = input.substr(0, split);
    auto query = JSONPathQuery::parse(text);
    auto again = JSONPathQuery::parse(text);
    FUZZ_CHECK(query.has_value() == again.has_value(), "two parses disagree");
    if (!query) {
        const auto &error = query.error();
        FUZZ_CHECK(!error.message.empty(), "a refusal without a message");
        FUZZ_CHECK(error.offset >= 0 && error.offset <= std::int64_t(text.size()),
            "offset " + std::to_string(error.offset) + " outside a query of "
                + std::to_string(text.size()) + " bytes");
        FUZZ_CHECK(error.offset == again.error().offset && error.message == again.error().message,
            "two parses refuse differently");
        return 0;
    }

    std::optional<JSONTree> parsed;
    if (split != std::string_view::npos) {
        if (auto tree = JSONParser::parse(input.substr(split + 1)))
            parsed.emplace(std::move(*tree));
    }
    if (!parsed)
        parsed.emplace(*JSONParser::parse(fallbackDocument));
    const JSONTree &tree = *parsed;

    const auto found = query->evaluate(tree);
    for (NodeID id : found)
        FUZZ_CHECK(isLive(tree, id), "node " + std::to_string(id.raw) + " is not in the tree");
    FUZZ_CHECK(again->evaluate(tree) == found, "two evaluations differ");
    std::stop_source stop;
    stop.request_stop();
    const auto some = query->evaluate(tree, stop.get_token());
    FUZZ_CHECK(some.size() <= found.size() && std::equal(some.begin(), some.end(), found.begin()),
        "a stopped evaluation is not a prefix of the whole");
    return 0;
}

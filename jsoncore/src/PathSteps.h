// The steps from the root value down to one node, shared by every path syntax's writer.
#pragma once

#include <jsoncore/JSONTree.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jsoncore::detail {

// One step: a member's key, or an element's position in its array.
struct PathStep
{
    bool isIndex = false;
    std::int64_t index = 0;
    std::string_view key;
};

// Root-to-node order; empty for the root value and for an unlinked node. An upward loop, so any
// depth is fine. A child missing from its parent's list counts as position 0.
inline std::vector<PathStep> pathSteps(const JSONTree &tree, NodeID id)
{
    std::vector<PathStep> steps;
    NodeID current = id;
    for (auto p = tree.parent(current); p && p->raw != 0; current = *p, p = tree.parent(current)) {
        if (tree.kind(*p) == NodeKind::array) {
            auto kids = tree.children(*p);
            auto at = std::find(kids.begin(), kids.end(), current);
            steps.push_back(
                {.isIndex = true, .index = at == kids.end() ? 0 : at - kids.begin(), .key = {}});
        } else {
            steps.push_back({.isIndex = false, .index = 0, .key = tree.key(current)});
        }
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// A byte below 0x20 as its short escape (\b \f \n \r \t) or \u00xx in lower case, the way
// JSONPath's normalized names, jq and JavaScript all read it. False for any other byte.
inline bool appendControlEscape(std::string &out, char c)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20)
        return false;
    switch (c) {
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default:
        out += "\\u00";
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
    return true;
}

} // namespace jsoncore::detail

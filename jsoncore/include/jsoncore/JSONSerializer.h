// JSONSerializer: a tree, or the subtree under one node, as JSON text in a JSONStyle.
//
//   JSONSerializer::serialize(tree, std::nullopt, JSONStyle::compact())   // {"b":[1,{}],"a":"x"}
//   JSONSerializer::serialize(tree, member, JSONStyle())                  // from level 0
//
// The output is byte-exact: compact has no whitespace and no final line feed; pretty puts each
// child on its own line indented by depth, ": " after keys, and ends with one line feed. Only
// bytes below 0x20, '"' and '\' are escaped. Never recurses. The stoppable form polls its token
// (and reports the values written) once each 65,536 values.
#pragma once

#include <jsoncore/JSONStyle.h>
#include <jsoncore/JSONTree.h>

#include <optional>
#include <stop_token>
#include <string>

namespace jsoncore {

struct WorkProgress;

class JSONSerializer
{
public:
    // Without a root the tree's root value is written.
    static std::string serialize(const JSONTree &tree, std::optional<NodeID> root, JSONStyle style);
    // The same text; kept as its own name for callers that want a text rather than bytes.
    static std::string string(const JSONTree &tree, std::optional<NodeID> root, JSONStyle style)
    {
        return serialize(tree, root, style);
    }
    // The same text, or none once `stop` was requested; `progress` counts values of nodeCount().
    static std::optional<std::string> serialize(const JSONTree &tree, std::optional<NodeID> root,
        JSONStyle style, std::stop_token stop, WorkProgress *progress = nullptr);
};

} // namespace jsoncore

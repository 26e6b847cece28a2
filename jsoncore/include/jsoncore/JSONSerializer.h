// JSONSerializer: a tree, or the subtree under one node, as JSON text in a JSONStyle.
//
//   JSONSerializer::serialize(tree, std::nullopt, JSONStyle::compact())   // {"b":[1,{}],"a":"x"}
//   JSONSerializer::serialize(tree, member, JSONStyle())                  // from level 0
//
// The output is byte-exact: compact has no whitespace and no final line feed; pretty puts each
// child on its own line indented by depth, ": " after keys, and ends with one line feed. Only
// bytes below 0x20, '"' and '\' are escaped. Never recurses. The stoppable form polls its token
// (and reports the values written) once each 65,536 values. The writing can also say where one
// node's text begins, for a caller that wants to find it in the text without looking:
//
//   auto [text, offset] = JSONSerializer::serialize(tree, std::nullopt, style, selected);
#pragma once

#include <jsoncore/JSONStyle.h>
#include <jsoncore/JSONTree.h>

#include <cstddef>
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

    // The same text, and the offset in it where `reported`'s text begins: its key's opening quote
    // when it is a member, else its value's first byte; none when it is not written.
    struct Reported
    {
        std::string text;
        std::optional<std::size_t> offset;
    };
    static Reported serialize(
        const JSONTree &tree, std::optional<NodeID> root, JSONStyle style, NodeID reported);
    // Both: the offset reported, none once `stop` was requested.
    static std::optional<Reported> serialize(const JSONTree &tree, std::optional<NodeID> root,
        JSONStyle style, NodeID reported, std::stop_token stop, WorkProgress *progress = nullptr);
    // The same text, or none once `stop` was requested; `progress` counts values of nodeCount().
    static std::optional<std::string> serialize(const JSONTree &tree, std::optional<NodeID> root,
        JSONStyle style, std::stop_token stop, WorkProgress *progress = nullptr);
};

} // namespace jsoncore

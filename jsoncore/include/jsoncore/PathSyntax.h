// PathSyntax: a node's path written in the syntaxes people paste into, and such a path read back
// to its node. Every form is exact for every key (quotes, backslashes, controls, non-ASCII, the
// empty key): reading what formatPath wrote finds the same node, except that members with equal
// keys share one path, which finds the first of them.
//
//   formatPath(tree, id, PathSyntax::current)      $.a["b c"][0]
//   formatPath(tree, id, PathSyntax::jsonPath)     $['a']['b c'][0]
//   formatPath(tree, id, PathSyntax::jsonPointer)  /a/b c/0        (~0 for ~, ~1 for /)
//   formatPath(tree, id, PathSyntax::jq)           .a["b c"][0]
//   formatPath(tree, id, PathSyntax::javaScript)   data.a["b c"][0]
//
//   if (auto node = findPath(tree, typed)) reveal(*node);   // any of the five
//
// Readers are a little wider than the writers: the current form and JSONPath read the same
// singular JSONPath (dot names, either quote with JSONPath escapes, raw controls, negative
// indexes); a pointer may be a URI fragment (#/a%20b); jq takes ."name" and negative indexes;
// JavaScript takes either quote with its escapes. Names only select in objects and indexes only
// in arrays (a pointer's token is read as the parent needs). No reader recurses.
#pragma once

#include <jsoncore/JSONTree.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace jsoncore {

enum class PathSyntax { current, jsonPath, jsonPointer, jq, javaScript };

// In the order the interface offers them.
inline constexpr std::array allPathSyntaxes {PathSyntax::current, PathSyntax::jsonPath,
    PathSyntax::jsonPointer, PathSyntax::jq, PathSyntax::javaScript};

// The id must lie inside the tree; the root value and an unlinked node give the root's path.
std::string formatPath(const JSONTree &tree, NodeID id, PathSyntax syntax);

// The node at a path in that syntax; none when the text is not such a path or names no node.
std::optional<NodeID> findPath(const JSONTree &tree, std::string_view path, PathSyntax syntax);

// The node at a path in whichever syntax its first character announces ($ current or JSONPath,
// / or # or nothing JSON Pointer, . jq, otherwise JavaScript), tried as typed and then without
// surrounding white space.
std::optional<NodeID> findPath(const JSONTree &tree, std::string_view path);

} // namespace jsoncore

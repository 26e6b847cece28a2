// lookUpNode: the node a typed or pasted text names, as "Ir a ruta…" reads it: a path in any of
// the syntaxes of PathSyntax.h, else a JSONPath query that selects exactly one node.
//
//   if (auto node = lookUpNode(tree, typed)) revealAndSelect(*node);
//   else say("No existe ningún nodo en esa ruta");
#pragma once

#include <jsoncore/JSONTree.h>

#include <optional>
#include <stop_token>
#include <string_view>

namespace jsoncore {

// A query that selects no node or several names nothing; so does one stopped before it ends.
std::optional<NodeID> lookUpNode(
    const JSONTree &tree, std::string_view text, std::stop_token stop = {});

} // namespace jsoncore

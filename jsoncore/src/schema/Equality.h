// JSON equality as JSON Schema defines it ("const", "enum", "uniqueItems"): same type and value,
// numbers by their exact decimal value (1 equals 1.0), strings by their code points, arrays item
// by item, objects as sets of members whatever their order. Walks with explicit stacks.
#pragma once

#include <jsoncore/JSONTree.h>

#include <cstdint>

namespace jsoncore::schema {

bool jsonEqual(const JSONTree &a, NodeID x, const JSONTree &b, NodeID y);
// Equal values hash alike (member order and number spelling left out).
std::uint64_t jsonHash(const JSONTree &tree, NodeID node);

} // namespace jsoncore::schema

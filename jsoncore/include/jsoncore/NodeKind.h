// NodeKind: the JSON type of a node, and NodeID: the handle of a node in its tree.
//
//   NodeKind k = tree.kind(tree.root());
//   if (isContainer(k)) { ... }
//   displayName(NodeKind::bool_)  // "Booleano"
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace jsoncore {

// The raw values are stored and their order is the order of allKinds: do not renumber.
enum class NodeKind : std::uint8_t {
    object = 0,
    array = 1,
    string = 2,
    number = 3,
    bool_ = 4,
    null = 5,
};

inline constexpr std::array<NodeKind, 6> allKinds {NodeKind::object, NodeKind::array,
    NodeKind::string, NodeKind::number, NodeKind::bool_, NodeKind::null};

// No kind for a raw value above 5.
constexpr std::optional<NodeKind> nodeKindFromRaw(std::uint8_t raw)
{
    if (raw > 5)
        return std::nullopt;
    return static_cast<NodeKind>(raw);
}

constexpr std::uint8_t rawValue(NodeKind kind)
{
    return static_cast<std::uint8_t>(kind);
}

constexpr bool isContainer(NodeKind kind)
{
    return kind == NodeKind::object || kind == NodeKind::array;
}

// The name under which the interface shows the kind (UTF-8): "Objeto", "Arreglo", "Texto",
// "Número", "Booleano", "Nulo".
std::string_view displayName(NodeKind kind);

// Index of a node in its tree's node table. Meaningful only with the tree that issued it;
// never reused within one tree value.
struct NodeID
{
    std::int32_t raw = 0;

    friend constexpr bool operator==(NodeID, NodeID) = default;
};

} // namespace jsoncore

template<>
struct std::hash<jsoncore::NodeID>
{
    std::size_t operator()(jsoncore::NodeID id) const noexcept
    {
        return std::hash<std::int32_t> {}(id.raw);
    }
};

/*
 * Gives each node kind its Spanish display label, and an empty view for a value that matches none
 * of the listed kinds.
 */
#include <jsoncore/NodeKind.h>

namespace jsoncore {

std::string_view displayName(NodeKind kind)
{
    switch (kind) {
    case NodeKind::object:
        return "Objeto";
    case NodeKind::array:
        return "Arreglo";
    case NodeKind::string:
        return "Texto";
    case NodeKind::number:
        return "Número";
    case NodeKind::bool_:
        return "Booleano";
    case NodeKind::null:
        return "Nulo";
    }
    return {};
}

} // namespace jsoncore

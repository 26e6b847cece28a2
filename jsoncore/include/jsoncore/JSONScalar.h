// JSONScalar: the rules that keep a node's scalar text valid for its kind.
//
//   JSONScalar::isValid("01", NodeKind::number)                          // false
//   JSONScalar::convert("  TRUE\n", NodeKind::string, NodeKind::bool_)   // "true"
//
// isValid() guards text typed into a value, which is then stored exactly as typed; convert()
// derives a new scalar when a node changes kind, tolerantly: it trims, lower-cases and falls
// back to defaults instead of refusing.
#pragma once

#include <jsoncore/NodeKind.h>

#include <string>
#include <string_view>

namespace jsoncore {

class JSONScalar
{
public:
    // string: any text; number: one JSON number; bool: "true" or "false"; null: the empty
    // text; containers: nothing.
    static bool isValid(std::string_view text, NodeKind kind);
    // The whole text is one number of the JSON grammar, nothing around it.
    static bool isValidNumber(std::string_view text);
    // "0" for a number, "false" for a bool, the empty text otherwise.
    static std::string_view defaultScalar(NodeKind kind);
    static std::string convert(std::string_view text, NodeKind from, NodeKind to);
};

} // namespace jsoncore

#include "PathSteps.h"

#include <jsoncore/JSONTree.h>

#include <algorithm>
#include <string>

namespace jsoncore {

namespace {

bool isIdentifierStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

bool isIdentifierPart(char c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

// Bytes above 0x7F belong to code points above 0x7F, which never qualify: the byte test judges
// code points exactly.
void appendKeySegment(std::string &out, std::string_view key)
{
    if (!key.empty() && isIdentifierStart(key.front())
        && std::all_of(key.begin(), key.end(), isIdentifierPart)) {
        out += '.';
        out += key;
        return;
    }
    out += "[\"";
    for (char c : key) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += "\"]";
}

// A normalized name: single quotes, backslash and quote escaped, controls as JSON escapes them,
// everything else as it is.
void appendNormalizedName(std::string &out, std::string_view key)
{
    out += "['";
    for (char c : key) {
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += c;
        } else if (!detail::appendControlEscape(out, c)) {
            out += c;
        }
    }
    out += "']";
}

std::string joinedPath(
    const JSONTree &tree, NodeID id, void (*appendName)(std::string &, std::string_view))
{
    std::string out = "$";
    for (const detail::PathStep &step : detail::pathSteps(tree, id)) {
        if (step.isIndex)
            out += '[' + std::to_string(step.index) + ']';
        else
            appendName(out, step.key);
    }
    return out;
}

} // namespace

std::string JSONTree::path(NodeID id) const
{
    return joinedPath(*this, id, appendKeySegment);
}

std::string JSONTree::normalizedPath(NodeID id) const
{
    return joinedPath(*this, id, appendNormalizedName);
}

} // namespace jsoncore

#include <jsoncore/JSONTree.h>

#include <algorithm>
#include <string>
#include <vector>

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

} // namespace

std::string JSONTree::path(NodeID id) const
{
    // Collected from the node upwards, then reversed: no recursion, whatever the depth.
    std::vector<std::string> segments;
    NodeID current = id;
    for (auto p = parent(current); p && p->raw != 0; current = *p, p = parent(current)) {
        std::string segment;
        if (kind(*p) == NodeKind::array) {
            auto kids = children(*p);
            auto at = std::find(kids.begin(), kids.end(), current);
            segment = '[' + std::to_string(at == kids.end() ? 0 : at - kids.begin()) + ']';
        } else {
            appendKeySegment(segment, key(current));
        }
        segments.push_back(std::move(segment));
    }
    std::string out = "$";
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        out += *it;
    return out;
}

} // namespace jsoncore

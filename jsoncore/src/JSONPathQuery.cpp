// A stand-in for the JSONPath engine, enough to build and test the query bar against: `$`
// followed by `.name`, `..name`, `.*`, `..*`, `[N]` (negative from the end) and `[*]`; anything
// else is refused. The full engine replaces this file.
#include <jsoncore/JSONPathQuery.h>

#include <charconv>
#include <cstddef>
#include <utility>

namespace jsoncore {

// Turns a query text into a list of steps and runs them over a parsed tree. The parser fills the
// segments in query order and refuses the whole query at the first fault. Evaluation starts from
// the root and hands the nodes selected by one segment to the next, so an empty list, from `$`
// alone, yields the root itself.
struct JSONPathQuery::Program
{
    struct Segment
    {
        // `name` and `index` below are read only under the selector of the same name.
        enum class Selector { name, wildcard, index };
        bool descendant = false;
        Selector selector = Selector::wildcard;
        std::string name;
        std::int64_t index = 0;
    };
    std::vector<Segment> segments;
};

namespace {

using Segment = JSONPathQuery::Program::Segment;

bool startsName(char c)
{
    // Bytes of multi-byte UTF-8 characters count as letters; the cast matters where char is
    // signed, as they would compare as negative.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'
        || static_cast<unsigned char>(c) >= 0x80;
}

bool continuesName(char c)
{
    return startsName(c) || (c >= '0' && c <= '9');
}

// `at` is a byte offset into the query, not a character count.
JSONPathError fault(std::string message, std::size_t at)
{
    return {std::move(message), std::int64_t(at)};
}

// Appends to `out` without clearing it, so results gather over many calls. A node of the wrong
// kind for the selector adds nothing and is no error.
void select(const JSONTree &tree, NodeID node, const Segment &segment, std::vector<NodeID> &out)
{
    const std::span<const NodeID> children = tree.children(node);
    switch (segment.selector) {
    case Segment::Selector::wildcard:
        out.insert(out.end(), children.begin(), children.end());
        return;
    case Segment::Selector::name:
        if (tree.kind(node) != NodeKind::object)
            return;
        // No stop at the first match: members with a repeated key are all selected.
        for (NodeID child : children) {
            if (tree.key(child) == segment.name)
                out.push_back(child);
        }
        return;
    case Segment::Selector::index: {
        if (tree.kind(node) != NodeKind::array)
            return;
        const auto size = std::int64_t(children.size());
        // With 3 children, [-1] becomes 2, the last one; [-4] becomes -1, which the range test
        // drops.
        const std::int64_t at = segment.index < 0 ? size + segment.index : segment.index;
        if (at >= 0 && at < size)
            out.push_back(children[std::size_t(at)]);
        return;
    }
    }
}

} // namespace

JSONPathQuery::JSONPathQuery(std::shared_ptr<const Program> program) : program_(std::move(program))
{ }

std::expected<JSONPathQuery, JSONPathError> JSONPathQuery::parse(std::string_view query)
{
    if (query.empty() || query[0] != '$')
        return std::unexpected(fault("La consulta debe empezar por $", 0));
    auto program = std::make_shared<Program>();
    std::size_t at = 1;
    while (at < query.size()) {
        Segment segment;
        if (query[at] == '[') {
            // Kept so that a missing ] is reported at its bracket: `$[1` fails at offset 1, not at
            // the end.
            const std::size_t open = at++;
            if (at < query.size() && query[at] == '*') {
                ++at;
            } else {
                const char *begin = query.data() + at;
                // Takes a minus sign but no plus or leading space; a number too large for 64 bits
                // is refused here as well.
                const auto [end, error]
                    = std::from_chars(begin, query.data() + query.size(), segment.index);
                if (error != std::errc() || end == begin)
                    return std::unexpected(fault("Se esperaba un índice o *", at));
                segment.selector = Segment::Selector::index;
                at += std::size_t(end - begin);
            }
            if (at >= query.size() || query[at] != ']')
                return std::unexpected(fault("Falta ] para cerrar el [", open));
            ++at;
        } else if (query[at] == '.') {
            ++at;
            if (at < query.size() && query[at] == '.') {
                segment.descendant = true;
                ++at;
            }
            if (at < query.size() && query[at] == '*') {
                // The selector is a wildcard by default, so only the star has to be passed.
                ++at;
            } else if (at < query.size() && startsName(query[at])) {
                const std::size_t begin = at;
                while (at < query.size() && continuesName(query[at]))
                    ++at;
                segment.selector = Segment::Selector::name;
                segment.name = std::string(query.substr(begin, at - begin));
            } else {
                return std::unexpected(fault("Se esperaba un nombre o *", at));
            }
        } else {
            // Also reached when a name ends at a byte it can't hold: `$.a-b` fails at offset 3.
            return std::unexpected(fault("Se esperaba . o [", at));
        }
        program->segments.push_back(std::move(segment));
    }
    return JSONPathQuery(std::move(program));
}

std::vector<NodeID> JSONPathQuery::evaluate(const JSONTree &tree, std::stop_token stop) const
{
    std::vector<NodeID> current {tree.root()};
    std::size_t visited = 0;
    // Polls the token on every 4096th call only, counted across all segments.
    const auto stopped = [&] { return (++visited & 0xFFF) == 0 && stop.stop_requested(); };
    for (const Segment &segment : program_->segments) {
        std::vector<NodeID> next;
        for (NodeID node : current) {
            if (!segment.descendant) {
                select(tree, node, segment, next);
                // A stopped run returns what the current segment had gathered, which the result
                // alone doesn't tell from a complete answer.
                if (stopped())
                    return next;
                continue;
            }
            // The node and its descendants in document order: children pushed last to first.
            std::vector<NodeID> pending {node};
            while (!pending.empty()) {
                const NodeID at = pending.back();
                pending.pop_back();
                select(tree, at, segment, next);
                const std::span<const NodeID> children = tree.children(at);
                // Reversed so that the first child is popped next and its whole subtree is visited
                // before its siblings. The explicit stack keeps deep nesting off the call stack.
                pending.insert(pending.end(), children.rbegin(), children.rend());
                if (stopped())
                    return next;
            }
        }
        // Duplicates stay: after one `..` step, a second can reach the same node from several
        // ancestors.
        current = std::move(next);
    }
    return current;
}

} // namespace jsoncore

/*
 * Compares two JSON values and hashes one, walking parsed trees with a stack of its own, so deep
 * nesting uses heap and not call stack. The two functions must agree: whatever jsonEqual takes as
 * the same has to hash the same, so a change to how numbers, keys or order count in one needs its
 * match in the other. Different values may share a hash, so equal hashes still need jsonEqual to
 * confirm.
 */
#include "schema/Equality.h"

#include "Decimal.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace jsoncore::schema {

namespace {

// Looks only at x's kind, so the caller must have checked that both kinds match.
bool sameScalar(const JSONTree &a, NodeID x, const JSONTree &b, NodeID y)
{
    if (a.kind(x) == NodeKind::number)
        return detail::compare(
                   detail::Decimal::read(a.scalar(x)), detail::Decimal::read(b.scalar(y)))
            == 0;
    return a.scalar(x) == b.scalar(y);
}

std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

} // namespace

bool jsonEqual(const JSONTree &a, NodeID x, const JSONTree &b, NodeID y)
{
    std::vector<std::pair<NodeID, NodeID>> stack {{x, y}};
    while (!stack.empty()) {
        const auto [p, q] = stack.back();
        stack.pop_back();
        const NodeKind kind = a.kind(p);
        if (kind != b.kind(q))
            return false;
        if (kind == NodeKind::array) {
            const auto ca = a.children(p);
            const auto cb = b.children(q);
            if (ca.size() != cb.size())
                return false;
            for (std::size_t i = 0; i < ca.size(); ++i)
                stack.emplace_back(ca[i], cb[i]);
        } else if (kind == NodeKind::object) {
            const auto ca = a.children(p);
            const auto cb = b.children(q);
            if (ca.size() != cb.size())
                return false;
            // Members by key; duplicate keys pair up in their order (the position breaks ties:
            // clang with libstdc++ 12 refuses stable_sort's temporary buffer).
            std::vector<std::pair<std::string_view, std::size_t>> sa, sb;
            for (std::size_t i = 0; i < ca.size(); ++i)
                sa.emplace_back(a.key(ca[i]), i);
            for (std::size_t i = 0; i < cb.size(); ++i)
                sb.emplace_back(b.key(cb[i]), i);
            std::ranges::sort(sa);
            std::ranges::sort(sb);
            // For {"b":1,"a":2} against {"a":2,"b":1}, sa is (a,1),(b,0) and sb is (a,0),(b,1), so
            // child 1 pairs with child 0 and child 0 with child 1. The size check above keeps
            // sb[i] in range.
            for (std::size_t i = 0; i < sa.size(); ++i) {
                if (sa[i].first != sb[i].first)
                    return false;
                stack.emplace_back(ca[sa[i].second], cb[sb[i].second]);
            }
        } else if (!sameScalar(a, p, b, q)) {
            return false;
        }
    }
    return true;
}

std::uint64_t jsonHash(const JSONTree &tree, NodeID node)
{
    // Post-order by an explicit stack: a container's hash combines its children's, members'
    // hashes added (order-free) with their keys', items' mixed by position.
    struct Step
    {
        NodeID node;
        std::size_t next = 0;
        std::uint64_t acc = 0;
    };
    std::vector<Step> stack {{node}};
    std::uint64_t result = 0;
    const std::hash<std::string_view> text;
    while (!stack.empty()) {
        Step &top = stack.back();
        const NodeKind kind = tree.kind(top.node);
        const auto children = tree.children(top.node);
        if ((kind == NodeKind::array || kind == NodeKind::object) && top.next < children.size()) {
            // The push may move the stack's storage and leave top dangling, so the loop starts
            // over at once. next is advanced first, so the parent resumes at its following child.
            stack.push_back({children[top.next++]});
            continue;
        }
        std::uint64_t h = 0;
        if (kind == NodeKind::array || kind == NodeKind::object) {
            // Kind and child count go in so that an empty array and an empty object, both with acc
            // 0, differ before mixing.
            h = mix(top.acc + std::uint64_t(kind) * 0x9e3779b97f4a7c15ULL + children.size());
        } else if (kind == NodeKind::number) {
            const detail::Decimal d = detail::Decimal::read(tree.scalar(top.node));
            h = mix(text(d.digits) ^ std::uint64_t(d.scale) * 31 ^ (d.negative ? 7 : 3));
        } else {
            h = mix(text(tree.scalar(top.node)) + std::uint64_t(kind));
        }
        const NodeID done = top.node;
        stack.pop_back();
        if (stack.empty()) {
            result = h;
            break;
        }
        Step &parent = stack.back();
        // A sum ignores member order, so {"a":1,"a":2} and {"a":2,"a":1} hash alike though
        // jsonEqual tells them apart. For items, acc is mixed again at each step, which makes
        // their order count.
        if (tree.kind(parent.node) == NodeKind::object)
            parent.acc += mix(h ^ text(tree.key(done)));
        else
            parent.acc = mix(parent.acc ^ h) + parent.next;
    }
    return result;
}

} // namespace jsoncore::schema

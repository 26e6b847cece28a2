#include "TreeStorage.h"

#include <jsoncore/TextPlace.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace jsoncore {

namespace {

// The bytes that end a number or a literal.
constexpr auto delimiters = [] {
    std::array<bool, 256> table {};
    for (const char c : std::string_view(" \t\n\r,:[]{}\""))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// One pass over the text that announces where each node begins and ends. The visitor's
// start(at, depth) and end(at, depth) return false to stop the pass; `at` is the node's first
// byte, or one past its last. Frame k is the open container at depth k; its open child, when it
// has one, is number count - 1.
class Walk
{
public:
    struct Frame
    {
        std::int64_t count = 0;
        bool object = false;
        bool open = false;
    };

    explicit Walk(std::string_view text) : text_(text) { }
    // A walk that goes on from `at`, inside the root value, with these containers open.
    Walk(std::string_view text, std::size_t at, std::vector<Frame> frames)
        : text_(text), frames_(std::move(frames)), from_(at), resumed_(true)
    { }

    const std::vector<Frame> &frames() const { return frames_; }

    TextPlace::Path path(std::size_t depth) const
    {
        TextPlace::Path path(depth);
        for (std::size_t k = 0; k < depth; ++k)
            path[k] = frames_[k].count - 1;
        return path;
    }

    template<class Visitor>
    void run(Visitor &visitor, const std::stop_token &stop)
    {
        const char *const begin = text_.data();
        const std::size_t size = text_.size();
        std::size_t i = resumed_ ? from_ : text_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        std::size_t poll = i;
        bool rootSeen = resumed_;
        // A value begins at i: the root, an element, or a member (its key, or a value that
        // lacks one). Returns false to stop; sets `member` when a value follows a key.
        const auto beginValue = [&](bool isKey) {
            if (frames_.empty()) {
                if (rootSeen)
                    return false; // bytes after the root value
                rootSeen = true;
                return visitor.start(i, 0);
            }
            Frame &top = frames_.back();
            if (top.object && top.open && !isKey)
                return true; // the value of the member its key began
            ++top.count;
            top.open = true;
            return visitor.start(i, frames_.size());
        };
        // The value that began last ends at `at`.
        const auto endValue = [&](std::size_t at) {
            if (!visitor.end(at, frames_.size()))
                return false;
            if (!frames_.empty())
                frames_.back().open = false;
            return true;
        };
        while (i < size) {
            if (i >= poll) {
                if (stop.stop_requested())
                    return;
                poll = i + (std::size_t(1) << 20);
            }
            switch (begin[i]) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case ',':
            case ':':
                ++i;
                continue;
            case '{':
            case '[':
                if (!beginValue(false))
                    return;
                frames_.push_back({0, begin[i] == '{', false});
                ++i;
                continue;
            case '}':
            case ']': {
                if (frames_.empty())
                    return;
                frames_.back().open = false;
                if (!visitor.end(i + 1, frames_.size() - 1))
                    return;
                frames_.pop_back();
                if (!frames_.empty())
                    frames_.back().open = false;
                ++i;
                continue;
            }
            case '"': {
                const bool isKey
                    = !frames_.empty() && frames_.back().object && !frames_.back().open;
                if (!beginValue(isKey))
                    return;
                const std::size_t after = stringEnd(i);
                i = after;
                if (!isKey && !endValue(after))
                    return;
                continue;
            }
            default: {
                if (!beginValue(false))
                    return;
                std::size_t j = i + 1;
                while (j < size && !delimiters[static_cast<unsigned char>(begin[j])])
                    ++j;
                i = j;
                if (!endValue(j))
                    return;
                continue;
            }
            }
        }
    }

private:
    // One past the closing quote of the string whose opening quote is at `quote` (the text's
    // end when it has none).
    std::size_t stringEnd(std::size_t quote) const
    {
        const char *const begin = text_.data();
        const char *const end = begin + text_.size();
        const char *p = begin + quote + 1;
        for (;;) {
            const auto *q = static_cast<const char *>(std::memchr(p, '"', std::size_t(end - p)));
            if (!q)
                return text_.size();
            const char *b = q;
            while (b > p && b[-1] == '\\')
                --b;
            if ((q - b) % 2 == 0)
                return std::size_t(q - begin) + 1;
            p = q + 1;
        }
    }

    std::string_view text_;
    std::vector<Frame> frames_;
    std::size_t from_ = 0;
    bool resumed_ = false;
};

} // namespace

namespace {

// Runs the walk up to `offset`: the path of the innermost node holding it.
TextPlace::Path walkTo(Walk &walk, std::size_t offset, const std::stop_token &stop)
{
    struct Visitor
    {
        const Walk &walk;
        std::size_t offset;
        std::optional<TextPlace::Path> found;

        bool start(std::size_t at, std::size_t depth)
        {
            if (at <= offset)
                return true;
            // The node begins past the place: its container is the innermost holding it.
            found = walk.path(depth > 0 ? depth - 1 : 0);
            return false;
        }
        bool end(std::size_t at, std::size_t depth)
        {
            if (at < offset)
                return true;
            found = walk.path(depth);
            return false;
        }
    };
    Visitor visitor {walk, offset, {}};
    walk.run(visitor, stop);
    if (stop.stop_requested())
        return {};
    if (visitor.found)
        return std::move(*visitor.found);
    // The text ended, or stopped being JSON, before the place: the innermost node still open.
    std::size_t depth = 0;
    while (depth < walk.frames().size() && walk.frames()[depth].open)
        ++depth;
    return walk.path(depth);
}

} // namespace

TextPlace::Path TextPlace::pathAt(std::string_view text, std::size_t offset, std::stop_token stop)
{
    Walk walk(text);
    return walkTo(walk, std::min(offset, text.size()), stop);
}

namespace {

// Follows a walk to the start of the node at `path`; `matched` is how many of its levels the
// open nodes' path shares.
struct Seeker
{
    const Walk &walk;
    std::span<const std::int64_t> path;
    std::size_t matched = 0;
    std::optional<std::size_t> found {};

    bool start(std::size_t at, std::size_t depth)
    {
        if (depth == 0) {
            matched = 0;
        } else if (matched == depth - 1 && depth <= path.size()
            && walk.frames()[depth - 1].count - 1 == path[depth - 1]) {
            matched = depth;
        } else {
            return true;
        }
        if (matched == path.size()) {
            found = at;
            return false;
        }
        return true;
    }
    // A node on the way ends before the node sought began: there is none.
    bool end(std::size_t, std::size_t depth) { return matched != depth; }
};

// A text of the tree's that lies in the source text, and where: the start of a string's content
// or of a number's text.
std::optional<std::size_t> sourceOffset(std::uint64_t word)
{
    if (detail::TextWord::form(word) != detail::TextWord::sourceForm)
        return std::nullopt;
    return static_cast<std::size_t>(
        (word >> 8) & ((std::uint64_t {1} << detail::TextWord::offsetBits) - 1));
}

// Whether the text at `offset` can begin the node: a member's key, or a value of its kind.
bool canBegin(std::string_view text, std::size_t offset, const JSONTree &tree, NodeID node)
{
    if (offset >= text.size())
        return false;
    const char c = text[offset];
    if (tree.isInObject(node))
        return c == '"';
    switch (tree.kind(node)) {
    case NodeKind::object:
        return c == '{';
    case NodeKind::array:
        return c == '[';
    case NodeKind::string:
        return c == '"';
    case NodeKind::number:
        return c == '-' || (c >= '0' && c <= '9');
    case NodeKind::bool_:
        return c == 't' || c == 'f';
    case NodeKind::null:
        return c == 'n';
    }
    return false;
}

} // namespace

std::optional<std::size_t> TextPlace::offsetOf(
    std::string_view text, std::span<const std::int64_t> path)
{
    Walk walk(text);
    Seeker seeker {walk, path};
    walk.run(seeker, {});
    return seeker.found;
}

std::optional<std::size_t> TextPlace::offsetOf(
    std::string_view text, const JSONTree &tree, NodeID node, std::size_t budget)
{
    const Path path = pathOf(tree, node);
    if (path.empty())
        return node == tree.root() ? offsetOf(text, path) : std::nullopt;
    const detail::TreeStorage &st = detail::TreeAccess::storage(tree);
    const bool sameText
        = st.source && st.source->data() == text.data() && st.source->size() == text.size();
    // The nodes from the root to the one looked at, and their positions.
    std::vector<NodeID> nodes {tree.root()};
    for (const std::int64_t index : path)
        nodes.push_back(tree.children(nodes.back())[static_cast<std::size_t>(index)]);
    Path at = path;
    const auto framesFor = [&](std::size_t depth, bool lastOpen) {
        std::vector<Walk::Frame> frames(depth);
        for (std::size_t k = 0; k < depth; ++k)
            frames[k] = {at[k] + 1, tree.kind(nodes[k]) == NodeKind::object, true};
        if (depth > 0)
            frames.back().open = lastOpen;
        return frames;
    };
    const auto seekFrom = [&](std::size_t from, std::vector<Walk::Frame> frames) {
        std::size_t matched = 0;
        while (matched < frames.size() && matched < path.size()
            && (matched + 1 < frames.size() || frames.back().open) && at[matched] == path[matched])
            ++matched;
        Walk walk(text, from, std::move(frames));
        Seeker seeker {walk, path, matched};
        walk.run(seeker, {});
        // A tree edited since its parse may point into the text elsewhere: checked, then the
        // whole walk.
        if (seeker.found && canBegin(text, *seeker.found, tree, node))
            return seeker.found;
        return offsetOf(text, path);
    };
    // The texts before the node, nearest first (the nodes in reverse document order, a value's
    // text before its key's), until one lies in the text: the walk starts there.
    bool first = true;
    for (std::size_t looked = 0; sameText && looked < budget; ++looked) {
        const NodeID here = nodes.back();
        const detail::Node &n = st.nodes[static_cast<std::size_t>(here.raw)];
        const std::size_t depth = at.size();
        if (!first && !isContainer(n.kind())) {
            if (const auto offset = sourceOffset(n.value)) {
                const std::size_t length = st.scalar(n).size();
                const std::size_t after = *offset + length + (n.kind() == NodeKind::string ? 1 : 0);
                return seekFrom(after, framesFor(depth, false));
            }
        }
        if (n.key != 0 && tree.isInObject(here)) {
            if (const auto offset = sourceOffset(st.keys[n.key])) {
                if (first && *offset > 0 && text[*offset - 1] == '"')
                    return *offset - 1; // the node's own key: its text begins at the quote
                return seekFrom(*offset + st.key(n).size() + 1, framesFor(depth, true));
            }
        }
        first = false;
        // The node before: the last node under the previous sibling, else the parent.
        if (at.empty())
            break;
        if (at.back() == 0) {
            at.pop_back();
            nodes.pop_back();
            continue;
        }
        --at.back();
        nodes.back() = tree.children(nodes[nodes.size() - 2])[static_cast<std::size_t>(at.back())];
        for (auto kids = tree.children(nodes.back()); !kids.empty();
             kids = tree.children(nodes.back())) {
            at.push_back(static_cast<std::int64_t>(kids.size()) - 1);
            nodes.push_back(kids.back());
        }
    }
    return std::nullopt;
}

namespace {

// A text of the tree's that lies in the source: a node's key or scalar, and the bytes it takes
// there (a key's or string's quotes included).
struct Anchor
{
    NodeID node;
    bool key = false;
    std::size_t begin = 0, end = 0;
};

// The first such text in the subtree of `top`, in document order, looking at up to `budget`
// nodes.
std::optional<Anchor> firstAnchor(const JSONTree &tree, NodeID top, std::size_t budget)
{
    const detail::TreeStorage &st = detail::TreeAccess::storage(tree);
    std::vector<NodeID> stack {top};
    for (std::size_t looked = 0; !stack.empty() && looked < budget; ++looked) {
        const NodeID id = stack.back();
        stack.pop_back();
        const detail::Node &n = st.nodes[static_cast<std::size_t>(id.raw)];
        if (n.key != 0 && tree.isInObject(id)) {
            if (const auto offset = sourceOffset(st.keys[n.key]); offset && *offset > 0)
                return Anchor {id, true, *offset - 1, *offset + st.key(n).size() + 1};
        }
        if (!isContainer(n.kind())) {
            if (const auto offset = sourceOffset(n.value)) {
                const bool quoted = n.kind() == NodeKind::string;
                if (!quoted || *offset > 0)
                    return Anchor {id, false, *offset - (quoted ? 1 : 0),
                        *offset + st.scalar(n).size() + (quoted ? 1 : 0)};
            }
            continue;
        }
        const auto kids = tree.children(id);
        for (auto k = kids.rbegin(); k != kids.rend(); ++k)
            stack.push_back(*k);
    }
    return std::nullopt;
}

} // namespace

std::optional<TextPlace::Path> TextPlace::pathAt(
    std::string_view text, const JSONTree &tree, std::size_t offset, std::size_t budget)
{
    offset = std::min(offset, text.size());
    const detail::TreeStorage &st = detail::TreeAccess::storage(tree);
    if (!st.source || st.source->data() != text.data() || st.source->size() != text.size())
        return std::nullopt;
    // Down from the root, in each container the last child with a text at or before the
    // offset, by bisection: the nearest such text is where the walk starts.
    std::optional<Anchor> best;
    for (NodeID node = tree.root();;) {
        const auto kids = tree.children(node);
        std::optional<std::pair<Anchor, std::size_t>> found; // and the child it is under
        std::size_t lo = 0, hi = kids.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            // A child without such a text lends the search the next one's.
            std::optional<Anchor> anchor;
            std::size_t from = mid;
            for (; from < hi && from < mid + 8 && !anchor; ++from)
                anchor = firstAnchor(tree, kids[from], budget);
            if (anchor && anchor->begin <= offset) {
                found = {{*anchor, from - 1}};
                lo = from;
            } else {
                hi = mid;
            }
        }
        if (!found)
            break;
        best = found->first;
        node = kids[found->second];
    }
    if (!best)
        return std::nullopt;
    const Path anchorPath = pathOf(tree, best->node);
    if (offset <= best->end)
        return anchorPath; // in the key or the scalar itself
    std::vector<NodeID> nodes {tree.root()};
    for (const std::int64_t index : anchorPath)
        nodes.push_back(tree.children(nodes.back())[static_cast<std::size_t>(index)]);
    // Past a key the member is open; past a scalar it has ended.
    std::vector<Walk::Frame> frames(anchorPath.size());
    for (std::size_t k = 0; k < frames.size(); ++k)
        frames[k] = {anchorPath[k] + 1, tree.kind(nodes[k]) == NodeKind::object, true};
    if (!frames.empty())
        frames.back().open = best->key;
    Walk walk(text, best->end, std::move(frames));
    return walkTo(walk, offset, {});
}

TextPlace::Path TextPlace::pathOf(const JSONTree &tree, NodeID node)
{
    Path path;
    for (auto parent = tree.parent(node); parent && parent->raw != 0; parent = tree.parent(node)) {
        const auto index = tree.indexInParent(node);
        if (!index)
            return {};
        path.push_back(*index);
        node = *parent;
    }
    if (node != tree.root())
        return {}; // not linked
    std::reverse(path.begin(), path.end());
    return path;
}

NodeID TextPlace::nodeAt(const JSONTree &tree, std::span<const std::int64_t> path)
{
    NodeID node = tree.root();
    for (const std::int64_t index : path) {
        const auto children = tree.children(node);
        if (index < 0 || index >= static_cast<std::int64_t>(children.size()))
            break;
        node = children[static_cast<std::size_t>(index)];
    }
    return node;
}

} // namespace jsoncore

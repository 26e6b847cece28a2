// Random documents and random sequences of editing operations. After every change:
// (a) its inverse restores a tree equal to the one before, with the same node count, and the
//     inverse of the inverse is the change's own edit list;
// (b) the outline kept up to date with update() and reveal() lists exactly what a fresh outline
//     with the same expanded set lists, and what an independent listing of the tree gives.
// Undo and redo steps are checked the same way.
#include "TestSupport.h"
#include "Unicode.h"

#include <jsoncore/JSONTree.h>
#include <jsoncore/TreeEdit.h>
#include <jsoncore/TreeOutline.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace jsoncore {
namespace {

using test::compact;
using test::countReachable;
using test::describeRow;
using test::firstRowDifference;
using test::freshOutline;
using test::liveNodes;
using test::parseOK;
using test::printable;
using test::repeat;
using Edits = std::vector<TreeEdit>;

// A small generator of our own, so that a seed means the same sequence everywhere.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) { }

    std::uint64_t next()
    {
        // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    template<typename T>
    const T &pick(const std::vector<T> &items)
    {
        return items[below(items.size())];
    }

private:
    std::uint64_t state_;
};

// Keys collide often, some only under canonical equivalence, and some are the keys that the
// operations generate themselves.
const std::vector<std::string> keyPool {"a", "b", "k", "\u00e9", "e\u0301", "\u00c5", "\u212b",
    "A\u030a", "clave", "clave 2", "pegado", "x copia", "", "a b", "\u00e9 copia", "\ufb01", "fi"};

const std::vector<std::string> numberPool {
    "0", "-0", "1.5", "1e-400", "1e400", "2", "-12.5E+3", "12345678901234567890", "0.0", "7"};

const std::vector<std::string> shortStrings {"", "s", "x y", "e\u0301", "\u00e9", "TRUE", " 42 ",
    "1", "\u00a0true\u3000", "1e-400", "line\nbreak", "quote\"back\\slash"};

// Pieces whose clusters straddle the 200-byte limit in different ways.
const std::vector<std::string> longPieces {"a", "\u20ac", "e\u0301", "\U0001F44D\U0001F3FD",
    "\U0001F1EA\U0001F1F8", "\r\n", "\u1100\u1161\u11A8", "a\u0301\u0301"};

std::string randomString(Random &random)
{
    if (random.chance(75))
        return random.pick(shortStrings);
    std::string text = repeat("a", random.below(200));
    const std::string &piece = random.pick(longPieces);
    const std::size_t target = 190 + random.below(80);
    while (text.size() < target)
        text += piece;
    return text;
}

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string randomScalarJSON(Random &random)
{
    switch (random.below(5)) {
    case 0:
        return random.pick(numberPool);
    case 1:
        return random.chance(50) ? "true" : "false";
    case 2:
        return "null";
    default:
        return jsonString(randomString(random));
    }
}

// Bounded depth, so recursion in the generator is harmless.
void randomValue(Random &random, std::string &out, int depth, int &budget)
{
    const bool container = depth < 6 && budget > 0 && random.chance(depth == 0 ? 90 : 40);
    if (!container) {
        out += randomScalarJSON(random);
        --budget;
        return;
    }
    const bool object = random.chance(60);
    // Sometimes more members than a pairwise duplicate search would suit.
    const std::size_t count = random.chance(12) ? 8 + random.below(6) : random.below(6);
    --budget;
    out += object ? '{' : '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        if (object)
            out += jsonString(random.pick(keyPool)) + ':';
        randomValue(random, out, depth + 1, budget);
    }
    out += object ? '}' : ']';
}

std::string randomDocument(Random &random, int budget)
{
    std::string out;
    if (random.chance(5)) {
        out = randomScalarJSON(random);
        return out;
    }
    randomValue(random, out, 0, budget);
    return out;
}

std::string randomValidScalar(Random &random, NodeKind kind)
{
    switch (kind) {
    case NodeKind::string:
        return randomString(random);
    case NodeKind::number:
        return random.pick(numberPool);
    case NodeKind::bool_:
        return random.chance(50) ? "true" : "false";
    default:
        return "";
    }
}

bool sameKey(std::string_view a, std::string_view b)
{
    return detail::canonicallyEqual(a, b);
}

// The rows of the tree, listed independently of the outline's code: pre-order over the visible
// nodes, with the marks and previews the rules give.
struct ExpectedRow
{
    TreeRow row;
    bool longPreview = false;
    std::string scalar;
};

std::vector<ExpectedRow> referenceRows(
    const JSONTree &tree, const std::unordered_set<NodeID> &expanded)
{
    struct Entry
    {
        NodeID id;
        std::int64_t depth;
        TreeRow::Label label;
        bool duplicate;
    };
    std::vector<ExpectedRow> out;
    std::vector<Entry> stack {{tree.root(), 0, TreeRow::Label::root(), false}};
    while (!stack.empty()) {
        Entry entry = std::move(stack.back());
        stack.pop_back();
        const NodeID id = entry.id;
        const NodeKind kind = tree.kind(id);
        ExpectedRow expected;
        TreeRow &row = expected.row;
        row.id = id;
        row.depth = entry.depth;
        row.label = entry.label;
        row.kind = kind;
        row.childCount = static_cast<std::int64_t>(tree.children(id).size());
        row.isExpanded = isContainer(kind) && expanded.contains(id);
        row.isDuplicateKey = entry.duplicate;
        if (kind == NodeKind::null) {
            row.value = "null";
        } else if (!isContainer(kind)) {
            expected.scalar = std::string(tree.scalar(id));
            if (expected.scalar.size() <= TreeOutline::previewLimit)
                row.value = expected.scalar;
            else
                expected.longPreview = true;
        }
        out.push_back(std::move(expected));
        if (!row.isExpanded)
            continue;
        const auto children = tree.children(id);
        std::vector<std::string> forms;
        if (kind == NodeKind::object)
            for (NodeID child : children)
                forms.push_back(detail::toNFC(tree.key(child)));
        for (std::size_t i = children.size(); i-- > 0;) {
            if (kind == NodeKind::object) {
                bool duplicate = false;
                for (std::size_t j = 0; j < children.size() && !duplicate; ++j)
                    duplicate = j != i && forms[i] == forms[j];
                stack.push_back({children[i], entry.depth + 1,
                    TreeRow::Label::key(std::string(tree.key(children[i]))), duplicate});
            } else {
                stack.push_back({children[i], entry.depth + 1,
                    TreeRow::Label::index(static_cast<std::int64_t>(i)), false});
            }
        }
    }
    return out;
}

// The first 200 clusters of the scalar (all of them if fewer), then the ellipsis. Remembered,
// since few long texts recur across many steps.
const std::string &longPreview(const std::string &scalar)
{
    static std::unordered_map<std::string, std::string> previews;
    auto [it, added] = previews.try_emplace(scalar);
    if (added)
        it->second
            = scalar.substr(0, detail::graphemePrefixBytes(scalar, TreeOutline::previewLimit))
            + "…";
    return it->second;
}

std::string referenceDifference(const std::vector<TreeRow> &rows, const JSONTree &tree,
    const std::unordered_set<NodeID> &expanded)
{
    const std::vector<ExpectedRow> want = referenceRows(tree, expanded);
    for (std::size_t i = 0; i < std::min(rows.size(), want.size()); ++i) {
        TreeRow expected = want[i].row;
        if (want[i].longPreview)
            expected.value = longPreview(want[i].scalar);
        if (!(rows[i] == expected))
            return "row " + std::to_string(i) + ": got " + describeRow(rows[i]) + " (node "
                + std::to_string(rows[i].id.raw) + "), the tree gives " + describeRow(expected)
                + " (node " + std::to_string(expected.id.raw) + ")";
    }
    if (rows.size() != want.size())
        return std::to_string(rows.size()) + " rows, the tree gives " + std::to_string(want.size());
    return {};
}

enum class Op {
    insert,
    insertChild,
    paste,
    pasteChild,
    duplicate,
    moveUp,
    moveDown,
    remove,
    changeType,
    setKey,
    setValue,
    toggleBool,
    expand,
    collapse,
    undo,
    redo,
};

struct Weighted
{
    Op op;
    int weight;
};

const Weighted weights[] = {
    {Op::insert, 9},
    {Op::insertChild, 7},
    {Op::paste, 5},
    {Op::pasteChild, 4},
    {Op::duplicate, 7},
    {Op::moveUp, 5},
    {Op::moveDown, 5},
    {Op::remove, 8},
    {Op::changeType, 10},
    {Op::setKey, 10},
    {Op::setValue, 8},
    {Op::toggleBool, 3},
    {Op::expand, 8},
    {Op::collapse, 6},
    {Op::undo, 8},
    {Op::redo, 3},
};

struct UndoEntry
{
    Edits undo;
    Edits redo;
    JSONTree before;
    JSONTree after;
};

class Session
{
public:
    Session(std::uint64_t seed, int budget)
        : seed_(seed)
        , random_(seed)
        , document_(randomDocument(random_, budget))
        , tree_(parseOK(document_))
    {
        outline_.rebuild(tree_);
        if (random_.chance(50))
            outline_.setExpanded(tree_.root(), true, true, tree_);
    }

    // False after the first failure, which is reported with everything needed to replay it.
    bool step(int index)
    {
        step_ = index;
        const Op op = chooseOp();
        if (!perform(op))
            return false;
        return checkOutline();
    }

private:
    Op chooseOp()
    {
        int total = 0;
        for (const Weighted &w : weights)
            total += w.weight;
        int roll = static_cast<int>(random_.below(static_cast<std::size_t>(total)));
        Op op = Op::insert;
        for (const Weighted &w : weights) {
            if (roll < w.weight) {
                op = w.op;
                break;
            }
            roll -= w.weight;
        }
        // Redo right after undo, as users do; any other change empties the redo list.
        if (!redo_.empty() && random_.chance(25))
            op = Op::redo;
        // Keep documents small enough to check every step.
        if (tree_.nodeCount() > 300
            && (op == Op::insert || op == Op::insertChild || op == Op::paste || op == Op::pasteChild
                || op == Op::duplicate))
            op = Op::remove;
        return op;
    }

    // Mostly a visible row, sometimes any live node.
    NodeID target()
    {
        if (random_.chance(65) && !outline_.rows().empty())
            return outline_.rows()[random_.below(outline_.rows().size())].id;
        return random_.pick(liveNodes(tree_));
    }

    // The top of a detached subtree, if there is one: every operation refuses it.
    std::optional<NodeID> detachedTarget()
    {
        std::vector<NodeID> detached;
        for (std::int32_t raw = 1; raw < tree_.slotCount(); ++raw)
            if (!tree_.parent(NodeID {raw}) && NodeID {raw} != tree_.root())
                detached.push_back(NodeID {raw});
        if (detached.empty())
            return std::nullopt;
        return random_.pick(detached);
    }

    template<typename Pred>
    std::optional<NodeID> targetWhere(Pred pred)
    {
        NodeID first = target();
        if (pred(first))
            return first;
        std::vector<NodeID> candidates;
        for (NodeID id : liveNodes(tree_))
            if (pred(id))
                candidates.push_back(id);
        if (candidates.empty())
            return std::nullopt;
        return random_.pick(candidates);
    }

    std::string describe(NodeID id) const
    {
        std::ostringstream out;
        out << "node " << id.raw << " " << printable(tree_.path(id)) << " ("
            << displayName(tree_.kind(id)) << (tree_.parent(id) ? "" : ", detached") << ")";
        return out.str();
    }

    std::string context() const
    {
        std::ostringstream out;
        out << "seed " << seed_ << ", step " << step_ << ": " << action_ << "\n  document "
            << printable(compact(tree_).substr(0, 400)) << "\n  started from "
            << printable(document_.substr(0, 400)) << "\n  last steps:";
        for (std::size_t i = log_.size() > 30 ? log_.size() - 30 : 0; i < log_.size(); ++i)
            out << "\n    " << i << ": " << log_[i];
        return out.str();
    }

    bool fail(const std::string &what)
    {
        ADD_FAILURE() << context() << "\n  " << what;
        return false;
    }

    bool isRoot(NodeID id) const { return id == tree_.root(); }
    bool isDetached(NodeID id) const { return !tree_.parent(id); }

    bool perform(Op op)
    {
        switch (op) {
        case Op::insert:
        case Op::insertChild:
        case Op::paste:
        case Op::pasteChild: {
            const bool asChild = op == Op::insertChild || op == Op::pasteChild;
            const bool paste = op == Op::paste || op == Op::pasteChild;
            std::optional<NodeID> detached = asChild ? std::nullopt : maybeDetached();
            const NodeID t = detached ? *detached : target();
            const bool accepted = (asChild || isRoot(t)) && isContainer(tree_.kind(t))
                ? true
                : !isRoot(t) && !isDetached(t);
            std::optional<JSONTree> snippet;
            std::string snippetText;
            if (paste) {
                snippetText = randomDocument(random_, 8);
                snippet = parseOK(snippetText);
            }
            action_ = std::string(paste ? "paste " + printable(snippetText) : "insert")
                + (asChild ? " as child of " : " near ") + describe(t);
            const JSONTree before = tree_;
            auto change = paste ? tree_.changeForPaste(*snippet, t, asChild)
                                : tree_.changeForInsert(t, asChild);
            if (!expectAccepted(change, accepted, before))
                return false;
            if (!change)
                return true;
            return commit(*change, before, [&](const TreeChange &c) -> std::string {
                const NodeID m = *c.focus;
                if (paste && !(tree_.subtree(m) == *snippet))
                    return "the pasted copy differs from the snippet";
                if (!paste && (tree_.kind(m) != NodeKind::string || !tree_.scalar(m).empty()))
                    return "the inserted node is not an empty string";
                return uniqueAmongSiblings(m);
            });
        }
        case Op::duplicate: {
            std::optional<NodeID> detached = maybeDetached();
            const NodeID t = detached ? *detached : target();
            action_ = "duplicate " + describe(t);
            const JSONTree before = tree_;
            auto change = tree_.changeForDuplicate(t);
            if (!expectAccepted(change, !isRoot(t) && !isDetached(t), before))
                return false;
            if (!change)
                return true;
            return commit(*change, before, [&](const TreeChange &c) -> std::string {
                const NodeID m = *c.focus;
                if (!(tree_.subtree(m) == tree_.subtree(t)))
                    return "the copy differs from the original";
                if (tree_.parent(m) != tree_.parent(t)
                    || tree_.indexInParent(m) != *tree_.indexInParent(t) + 1)
                    return "the copy is not right after the original";
                return uniqueAmongSiblings(m);
            });
        }
        case Op::moveUp:
        case Op::moveDown: {
            const std::int64_t by = op == Op::moveUp ? -1 : 1;
            std::optional<NodeID> detached = maybeDetached();
            const NodeID t = detached ? *detached : target();
            action_ = std::string("move ") + (by < 0 ? "up " : "down ") + describe(t);
            bool accepted = !isRoot(t) && !isDetached(t);
            std::int64_t position = 0;
            if (accepted) {
                position = *tree_.indexInParent(t);
                const auto count
                    = static_cast<std::int64_t>(tree_.children(*tree_.parent(t)).size());
                accepted = position + by >= 0 && position + by < count;
            }
            const JSONTree before = tree_;
            auto change = tree_.changeForMove(t, by);
            if (!expectAccepted(change, accepted, before))
                return false;
            if (!change)
                return true;
            return commit(*change, before, [&](const TreeChange &) -> std::string {
                return tree_.indexInParent(t) == position + by ? "" : "not moved by one";
            });
        }
        case Op::remove: {
            std::optional<NodeID> detached = maybeDetached();
            const NodeID t = detached ? *detached : target();
            action_ = "delete " + describe(t);
            const JSONTree before = tree_;
            auto change = tree_.changeForDelete(t);
            if (!expectAccepted(change, !isRoot(t) && !isDetached(t), before))
                return false;
            if (!change)
                return true;
            // The next sibling, else the previous one, else the parent.
            const NodeID parent = *tree_.parent(t);
            const auto siblings = tree_.children(parent);
            const auto i = static_cast<std::size_t>(*tree_.indexInParent(t));
            const NodeID focus = i + 1 < siblings.size() ? siblings[i + 1]
                : i > 0                                  ? siblings[i - 1]
                                                         : parent;
            if (change->focus != focus)
                return fail("focus " + ::testing::PrintToString(change->focus) + ", want "
                    + std::to_string(focus.raw));
            return commit(*change, before, [&](const TreeChange &) -> std::string {
                return isDetached(t) ? "" : "still attached";
            });
        }
        case Op::changeType: {
            std::optional<NodeID> detached = maybeDetached();
            const NodeID t = detached ? *detached : target();
            const NodeKind kind = allKinds[random_.below(allKinds.size())];
            action_ = "change " + describe(t) + " to " + std::string(displayName(kind));
            const NodeKind from = tree_.kind(t);
            const bool replaces = isContainer(from) || isContainer(kind);
            const bool accepted = from != kind && !(replaces && isDetached(t));
            const auto position = tree_.indexInParent(t);
            const std::string key(tree_.key(t));
            const JSONTree before = tree_;
            auto change = tree_.changeForType(t, kind);
            if (!expectAccepted(change, accepted, before))
                return false;
            if (!change)
                return true;
            return commit(
                *change, before,
                [&](const TreeChange &c) -> std::string {
                    if (tree_.kind(*c.focus) != kind)
                        return "wrong kind";
                    if (tree_.indexInParent(*c.focus) != position)
                        return "moved";
                    if (tree_.key(*c.focus) != key)
                        return "the key is lost";
                    return "";
                },
                !isDetached(t));
        }
        case Op::setKey: {
            auto t = targetWhere([&](NodeID id) { return tree_.isInObject(id); });
            if (!t)
                return skip("set key: no member");
            const auto siblings = tree_.children(*tree_.parent(*t));
            std::string key;
            const auto roll = random_.below(100);
            if (roll < 40)
                key = std::string(tree_.key(siblings[random_.below(siblings.size())]));
            else if (roll < 55)
                key = variantOf(std::string(tree_.key(siblings[random_.below(siblings.size())])));
            else if (roll < 85)
                key = random_.pick(keyPool);
            else
                key = std::string(tree_.key(*t));
            action_ = "set key of " + describe(*t) + " to \"" + printable(key) + "\"";
            const JSONTree before = tree_;
            return commit(TreeChange {{TreeEdit::setKey(*t, key)}, *t}, before,
                [&](const TreeChange &) -> std::string {
                    return tree_.key(*t) == key ? "" : "the key is not stored as given";
                });
        }
        case Op::setValue: {
            auto t = targetWhere([&](NodeID id) { return !isContainer(tree_.kind(id)); });
            if (!t)
                return skip("set value: no scalar");
            const NodeKind kind = tree_.kind(*t);
            const std::string text = randomValidScalar(random_, kind);
            action_ = "set value of " + describe(*t) + " to \"" + printable(text.substr(0, 40))
                + "\" (" + std::to_string(text.size()) + " bytes)";
            const JSONTree before = tree_;
            return commit(TreeChange {{TreeEdit::setValue(*t, kind, text)}, *t}, before,
                [](const TreeChange &) { return std::string(); });
        }
        case Op::toggleBool: {
            auto t = targetWhere([&](NodeID id) { return tree_.kind(id) == NodeKind::bool_; });
            if (!t)
                return skip("toggle: no bool");
            const std::string text = tree_.scalar(*t) == "true" ? "false" : "true";
            action_ = "toggle " + describe(*t);
            const JSONTree before = tree_;
            return commit(TreeChange {{TreeEdit::setValue(*t, NodeKind::bool_, text)}, *t}, before,
                [](const TreeChange &) { return std::string(); });
        }
        case Op::expand:
        case Op::collapse: {
            const bool expand = op == Op::expand;
            const bool recursive = random_.chance(30);
            std::optional<NodeID> detached = random_.chance(3) ? detachedTarget() : std::nullopt;
            const NodeID t = detached ? *detached : target();
            action_ = std::string(expand ? "expand " : "collapse ")
                + (recursive ? "recursively " : "") + describe(t);
            outline_.setExpanded(t, expand, recursive, tree_);
            if (isContainer(tree_.kind(t)) && outline_.expanded().contains(t) != expand)
                return fail("the expanded set does not follow");
            log_.push_back(action_);
            return true;
        }
        case Op::undo:
        case Op::redo:
            return undoOrRedo(op == Op::undo);
        }
        return true;
    }

    std::optional<NodeID> maybeDetached()
    {
        return random_.chance(5) ? detachedTarget() : std::nullopt;
    }

    std::string variantOf(const std::string &key)
    {
        // The canonically equal spellings in the pool, any of them but the key itself.
        std::vector<std::string> variants;
        for (const std::string &other : keyPool)
            if (other != key && sameKey(other, key))
                variants.push_back(other);
        return variants.empty() ? key : random_.pick(variants);
    }

    bool skip(const std::string &what)
    {
        log_.push_back(what);
        return true;
    }

    std::string uniqueAmongSiblings(NodeID m) const
    {
        if (!tree_.isInObject(m))
            return "";
        int same = 0;
        for (NodeID sibling : tree_.children(*tree_.parent(m)))
            same += sameKey(tree_.key(sibling), tree_.key(m)) ? 1 : 0;
        return same == 1 ? "" : "the new member's key \"" + printable(tree_.key(m)) + "\" is taken";
    }

    bool expectAccepted(
        const std::optional<TreeChange> &change, bool accepted, const JSONTree &before)
    {
        if (change.has_value() != accepted)
            return fail(accepted
                    ? "refused, but should apply"
                    : "applies, but should be refused: " + ::testing::PrintToString(*change));
        if (!change) {
            if (!(tree_ == before) || tree_.nodeCount() != before.nodeCount())
                return fail("a refusal changed the tree");
            log_.push_back(action_ + ": refused");
        }
        return true;
    }

    // Applies the change and checks (a), its own post-condition, then updates the outline as
    // the tree editor does.
    template<typename Check>
    bool commit(
        const TreeChange &change, const JSONTree &before, Check check, bool liveFocus = true)
    {
        log_.push_back(action_);
        const std::int64_t countBefore = before.nodeCount();
        const Edits inverse = tree_.apply(change.edits);
        if (tree_.nodeCount() != countReachable(tree_))
            return fail("nodeCount " + std::to_string(tree_.nodeCount()) + ", reachable "
                + std::to_string(countReachable(tree_)));
        if (liveFocus && change.focus && std::ranges::count(liveNodes(tree_), *change.focus) != 1)
            return fail("the focus is not in the tree");
        const JSONTree after = tree_;
        const std::int64_t countAfter = tree_.nodeCount();
        if (std::string problem = check(change); !problem.empty())
            return fail(problem);

        const Edits redo = tree_.apply(inverse);
        if (!(tree_ == before))
            return fail("the inverse does not restore the tree: got " + compact(tree_));
        if (tree_.nodeCount() != countBefore)
            return fail("the inverse does not restore nodeCount");
        if (redo != change.edits)
            return fail("the inverse's inverse differs from the change: "
                + ::testing::PrintToString(redo) + " vs " + ::testing::PrintToString(change.edits));
        const Edits again = tree_.apply(redo);
        if (!(tree_ == after) || tree_.nodeCount() != countAfter)
            return fail("redo does not give the changed tree");
        if (again != inverse)
            return fail("redo gives another inverse");

        Edits both = change.edits;
        both.insert(both.end(), inverse.begin(), inverse.end());
        outline_.update(both, tree_);
        if (change.focus) {
            outline_.reveal(*change.focus, tree_);
            if (liveFocus && !outline_.rowIndex(*change.focus))
                return fail("the focus has no row after reveal");
        }

        undo_.push_back({inverse, change.edits, before, after});
        if (undo_.size() > 12)
            undo_.pop_front();
        redo_.clear();
        return true;
    }

    bool undoOrRedo(bool undo)
    {
        auto &from = undo ? undo_ : redo_;
        auto &to = undo ? redo_ : undo_;
        if (from.empty())
            return skip(undo ? "undo: nothing" : "redo: nothing");
        UndoEntry entry = std::move(from.back());
        from.pop_back();
        action_ = undo ? "undo" : "redo";
        log_.push_back(action_);
        const Edits &edits = undo ? entry.undo : entry.redo;
        const Edits &expected = undo ? entry.redo : entry.undo;
        const JSONTree &result = undo ? entry.before : entry.after;
        const Edits inverse = tree_.apply(edits);
        if (!(tree_ == result) || tree_.nodeCount() != result.nodeCount())
            return fail("the tree is not the one it was");
        if (tree_.nodeCount() != countReachable(tree_))
            return fail("nodeCount is wrong");
        if (inverse != expected)
            return fail("the inverse is not the stored edit list");
        Edits both = edits;
        both.insert(both.end(), inverse.begin(), inverse.end());
        outline_.update(both, tree_);
        to.push_back(std::move(entry));
        return true;
    }

    bool checkOutline()
    {
        const TreeOutline fresh = freshOutline(outline_, tree_);
        if (std::string difference = firstRowDifference(outline_.rows(), fresh.rows());
            !difference.empty())
            return fail("the updated outline differs from a rebuilt one: " + difference);
        if (std::string difference
            = referenceDifference(outline_.rows(), tree_, outline_.expanded());
            !difference.empty())
            return fail("the outline differs from the tree: " + difference);
        // Every row is found where it is, and live nodes without a row are not found.
        std::unordered_set<NodeID> shown;
        for (std::size_t i = 0; i < outline_.rows().size(); ++i) {
            const NodeID id = outline_.rows()[i].id;
            shown.insert(id);
            if (outline_.rowIndex(id) != i)
                return fail(
                    "rowIndex of node " + std::to_string(id.raw) + " is not " + std::to_string(i));
        }
        for (NodeID id : liveNodes(tree_))
            if (!shown.contains(id) && outline_.rowIndex(id))
                return fail("rowIndex finds hidden node " + std::to_string(id.raw));
        return true;
    }

    std::uint64_t seed_;
    Random random_;
    std::string document_;
    JSONTree tree_;
    TreeOutline outline_;
    std::deque<UndoEntry> undo_;
    std::deque<UndoEntry> redo_;
    std::vector<std::string> log_;
    std::string action_;
    int step_ = 0;
};

TEST(EditPropertyTest, RandomEditsUndoExactlyAndKeepTheOutlineExact)
{
    constexpr std::uint64_t seeds = 80;
    constexpr int steps = 500;
    for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
        Session session(seed, 20 + static_cast<int>(seed % 4) * 20);
        for (int step = 0; step < steps; ++step)
            if (!session.step(step))
                break;
    }
}

} // namespace
} // namespace jsoncore

// Editing sessions decoded from the input, run the way the tree editor runs them. After every
// change: (a) its inverse restores a tree equal to the one before, with the same node count, and
// the inverse of that inverse is the change's own edit list; (b) the outline kept up to date with
// update() (the edits followed by the inverse's) and reveal() of the focus equals a fresh outline
// with the same expanded set. Undo and redo steps are checked the same way, and (b) also after
// every outline operation. Also checked: operations refuse exactly what the rules refuse, place
// what they add as the rules say, keep nodeCount right and rows findable by rowIndex().
//
// Input: DOCUMENT NUL OPERATIONS when the first byte can start a JSON text, else a byte that
// picks a built-in document, then OPERATIONS (a DOCUMENT that does not parse picks one by its
// length). An operation is an opcode byte and its operand bytes; bytes past the end read as 0.
// FUZZ_EDITS_LOG=1 prints the decoded steps.

#include "FuzzCheck.h"
#include "ReferenceJSON.h"

#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONScalar.h>
#include <jsoncore/JSONTree.h>
#include <jsoncore/TreeEdit.h>
#include <jsoncore/TreeOutline.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

using jsoncore::JSONParser;
using jsoncore::JSONScalar;
using jsoncore::JSONTree;
using jsoncore::NodeID;
using jsoncore::NodeKind;
using jsoncore::TreeChange;
using jsoncore::TreeEdit;
using jsoncore::TreeOutline;
using jsoncore::TreeRow;

namespace {

using Edits = std::vector<TreeEdit>;

// Small enough that every step can be checked against a full rebuild.
constexpr std::size_t maxOperations = 64;
constexpr std::size_t maxDocumentBytes = 4096;
constexpr std::int64_t maxDocumentNodes = 160;
constexpr std::int64_t growthLimit = 200;
constexpr std::size_t undoDepth = 16;

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// More than eight members takes the outline's hashed duplicate search.
const std::vector<std::string> defaultDocuments {
    "{\"a\":1,\"b\":[true,false,null,\"s\"],\"c\":{\"d\":{\"e\":[]},\"\u00e9\":\"x\","
    "\"e\u0301\":\"y\"},\"k\":\"clave\"}",
    R"([1,[2,[3,{}]],{"a":"x","a":"y","b":0},[],{"clave":1,"clave 2":2}])",
    "{\"a\":0,\"b\":1,\"c\":2,\"d\":3,\"e\":4,\"f\":5,\"g\":6,\"h\":7,\"\u00c5\":8,"
    "\"\u212b\":9,\"A\u030a\":10,\"x\":[{\"y\":{}}]}",
    R"([[[[[[{"x":[[["y",{"z":null}]]]}]]]]]])",
    R"({})",
    R"([])",
    R"(42)",
    R"("text")",
};

const std::vector<std::string> snippetTexts {
    R"(1)",
    R"("s")",
    R"(null)",
    R"(true)",
    R"([])",
    R"({})",
    R"([1,[2,{}]])",
    R"({"a":1,"b":{"c":[]}})",
    R"({"pegado":0,"pegado":1})",
    "{\"\u00e9\":1,\"e\u0301\":2}",
    "{\"a\":0,\"b\":1,\"c\":2,\"d\":3,\"e\":4,\"f\":5,\"g\":6,\"h\":7,\"\u1e69\":8,"
    "\"s\u0307\u0323\":9}",
    "\"" + repeat("a", 250) + "\"",
    R"([[[[["deep"]]]]])",
};

// Spellings of one key that are canonically equivalent; ﬁ and fi are only compatibility
// equivalent, so they must stay distinct. Plus the keys the operations generate.
const std::vector<std::vector<std::string>> keyGroups {
    {"a"},
    {"b"},
    {"k"},
    {""},
    {"a b"},
    {"clave"},
    {"clave 2"},
    {"pegado"},
    {"pegado 2"},
    {"x copia"},
    {"\u00e9", "e\u0301"},
    {"\u00e9 copia", "e\u0301 copia"},
    {"\u00c5", "\u212b", "A\u030a"},
    {"\u1e69", "s\u0323\u0307", "s\u0307\u0323"},
    {"\uac00", "\u1100\u1161"},
    {"\ufb01"},
    {"fi"},
    {"a.b"},
};

const std::vector<std::string> &allKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const auto &group : keyGroups)
            out.insert(out.end(), group.begin(), group.end());
        return out;
    }();
    return keys;
}

// Texts offered to a value field, some of them invalid for the kind (the editor then refuses
// the commit). Long strings put grapheme clusters across the 200-byte preview limit.
const std::vector<std::string> &valueTexts(NodeKind kind)
{
    static const std::vector<std::string> strings {"", "s", "x y", "\u00e9", "e\u0301", "TRUE",
        " 42 ", "1", "\u00a0true\u3000", "1e-400", "line\nbreak", "q\"b\\s", repeat("a", 200),
        repeat("a", 201), repeat("\u20ac", 150), repeat("a", 199) + "e\u0301",
        repeat("a", 198) + "\U0001F44D\U0001F3FD", repeat("\U0001F1EA\U0001F1F8", 60),
        repeat("\r\n", 101), "a" + repeat("\u0301", 150), repeat("\u1100\u1161\u11a8", 70)};
    static const std::vector<std::string> numbers {"0", "-0", "1.5", "1e-400", "1e400", "2",
        "-12.5E+3", "12345678901234567890", "0.0", "7", "01", "1.", "+1", ".5", "1e", " 1", ""};
    static const std::vector<std::string> bools {"true", "false", "TRUE", ""};
    static const std::vector<std::string> nulls {"", "null"};
    switch (kind) {
    case NodeKind::string:
        return strings;
    case NodeKind::number:
        return numbers;
    case NodeKind::bool_:
        return bools;
    default:
        return nulls;
    }
}

const std::vector<JSONTree> &snippets()
{
    static const std::vector<JSONTree> trees = [] {
        std::vector<JSONTree> out;
        for (const std::string &text : snippetTexts)
            out.push_back(*JSONParser::parse(text));
        return out;
    }();
    return trees;
}

template<typename T>
const T &pick(const std::vector<T> &items, std::uint8_t byte)
{
    return items[byte % items.size()];
}

bool sameText(std::string_view a, std::string_view b)
{
    auto na = fuzzref::nfc(a);
    auto nb = fuzzref::nfc(b);
    return na && nb ? *na == *nb : a == b;
}

std::string quoted(std::string_view text, std::size_t limit = 48)
{
    return "\"" + fuzzref::escaped(text, limit) + "\"";
}

std::string kindName(NodeKind kind)
{
    static constexpr std::array names {"object", "array", "string", "number", "bool", "null"};
    return names[jsoncore::rawValue(kind)];
}

std::string describe(const TreeEdit &edit)
{
    const std::string node = std::to_string(edit.node().raw);
    switch (edit.type()) {
    case TreeEdit::Case::setKey:
        return "setKey(" + node + ", " + quoted(edit.key()) + ")";
    case TreeEdit::Case::setValue:
        return "setValue(" + node + ", " + kindName(edit.kind()) + ", " + quoted(edit.scalar())
            + ")";
    case TreeEdit::Case::insert:
        return "insert(" + node + ", parent " + std::to_string(edit.parent().raw) + ", at "
            + std::to_string(edit.at()) + ")";
    case TreeEdit::Case::remove:
        return "remove(" + node + ")";
    }
    return "?";
}

std::string describe(std::span<const TreeEdit> edits)
{
    std::string out = "[";
    for (const TreeEdit &edit : edits)
        out += (out.size() > 1 ? ", " : "") + describe(edit);
    return out + "]";
}

std::string describe(const TreeRow &row)
{
    std::string out = "node " + std::to_string(row.id.raw) + " depth " + std::to_string(row.depth);
    switch (row.label.type()) {
    case TreeRow::Label::Case::key:
        out += " key " + quoted(row.label.key());
        break;
    case TreeRow::Label::Case::index:
        out += " index " + std::to_string(row.label.index());
        break;
    case TreeRow::Label::Case::root:
        out += " root";
        break;
    }
    // Whole previews: a wrong cut shows only near the 200-byte limit.
    out += " " + kindName(row.kind) + " " + quoted(row.value, 1024) + " children "
        + std::to_string(row.childCount) + (row.isExpanded ? " open" : "")
        + (row.isDuplicateKey ? " duplicate" : "");
    return out;
}

// Where two outlines first differ, or empty.
std::string difference(const TreeOutline &got, const TreeOutline &want)
{
    const auto &a = got.rows();
    const auto &b = want.rows();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (!(a[i] == b[i]))
            return "row " + std::to_string(i) + ": updated " + describe(a[i]) + "; rebuilt "
                + describe(b[i]);
    if (a.size() != b.size()) {
        const auto &longer = a.size() > b.size() ? a : b;
        return std::to_string(a.size()) + " rows updated, " + std::to_string(b.size())
            + " rebuilt; first extra: " + describe(longer[std::min(a.size(), b.size())]);
    }
    return {};
}

struct Input
{
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    bool done() const { return at >= bytes.size(); }
    std::uint8_t next() { return at < bytes.size() ? bytes[at++] : 0; }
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
    Session(std::string document, JSONTree tree, bool log)
        : document_(std::move(document)), tree_(std::move(tree)), log_(log)
    {
        outline_.rebuild(tree_);
        if (log_)
            std::fprintf(stderr, "document %s\n", fuzzref::escaped(document_, 400).c_str());
    }

    void step(std::size_t index, Input &in)
    {
        step_ = index;
        perform(in);
        checkOutline();
    }

private:
    enum Op : std::uint8_t {
        insert,
        insertChild,
        paste,
        pasteChild,
        duplicate,
        move,
        remove,
        changeType,
        setKey,
        setValue,
        toggleBool,
        expand,
        collapse,
        undo,
        redo,
        reveal,
        refresh,
        opCount
    };

    // A failed check reports the property, the step and everything needed to replay it.
    [[noreturn]] void fail(const char *property, const std::string &detail) const
    {
        std::string context = detail + "\n  step " + std::to_string(step_) + ": " + action_
            + "\n  document " + fuzzref::escaped(document_, 400) + "\n  steps:";
        for (std::size_t i = 0; i < steps_.size(); ++i)
            context += "\n    " + std::to_string(i) + ": " + steps_[i];
        fuzzcheck::fail(__FILE__, __LINE__, property, context);
    }

    void note(std::string action)
    {
        action_ = std::move(action);
        steps_.push_back(action_);
        if (log_)
            std::fprintf(stderr, "%zu: %s\n", step_, action_.c_str());
    }

    // How the step just noted ended.
    void outcome(std::string_view what)
    {
        action_ += what;
        steps_.back() = action_;
        if (log_)
            std::fprintf(stderr, "   %s\n", std::string(what).c_str());
    }

    bool isRoot(NodeID id) const { return id == tree_.root(); }
    bool isLinked(NodeID id) const { return tree_.parent(id).has_value(); }

    bool isReachable(NodeID id) const
    {
        for (auto p = std::optional<NodeID>(id); p; p = tree_.parent(*p))
            if (p->raw == 0)
                return true;
        return false;
    }

    std::vector<NodeID> liveNodes() const
    {
        std::vector<NodeID> out;
        std::vector<NodeID> stack {tree_.root()};
        while (!stack.empty()) {
            const NodeID id = stack.back();
            stack.pop_back();
            out.push_back(id);
            const auto children = tree_.children(id);
            for (std::size_t i = children.size(); i-- > 0;)
                stack.push_back(children[i]);
        }
        return out;
    }

    // Tops of detached subtrees: no parent, so duplicate, move, delete, an insertion next to
    // them and a container kind change must refuse them.
    std::vector<NodeID> detachedTops() const
    {
        std::vector<NodeID> out;
        for (std::int32_t raw = 1; raw < tree_.slotCount(); ++raw)
            if (NodeID id {raw}; !isRoot(id) && !isLinked(id))
                out.push_back(id);
        return out;
    }

    // Two bytes: where to look (visible rows, live nodes, or detached tops when allowed) and
    // which one. None when nothing there satisfies pred.
    template<typename Pred>
    std::optional<NodeID> target(Input &in, bool allowDetached, Pred pred)
    {
        const std::uint8_t mode = in.next() >> 6;
        const std::uint8_t which = in.next();
        std::vector<NodeID> candidates;
        if (mode == 3 && allowDetached)
            candidates = detachedTops();
        if (mode <= 1)
            for (const TreeRow &row : outline_.rows())
                if (pred(row.id))
                    candidates.push_back(row.id);
        if (candidates.empty())
            for (NodeID id : liveNodes())
                if (pred(id))
                    candidates.push_back(id);
        if (candidates.empty())
            return std::nullopt;
        return pick(candidates, which);
    }

    NodeID target(Input &in, bool allowDetached)
    {
        return *target(in, allowDetached, [](NodeID) { return true; });
    }

    std::string describe(NodeID id) const
    {
        return "node " + std::to_string(id.raw) + " " + fuzzref::escaped(tree_.path(id), 80) + " ("
            + kindName(tree_.kind(id)) + (isReachable(id) ? "" : ", detached") + ")";
    }

    void perform(Input &in)
    {
        const auto op = static_cast<Op>(in.next() % opCount);
        switch (op) {
        case insert:
        case insertChild:
        case paste:
        case pasteChild: {
            const bool asChild = op == insertChild || op == pasteChild;
            const bool isPaste = op == paste || op == pasteChild;
            // As child of a detached container would link into a detached subtree, which the
            // editor, working on visible rows, never asks for.
            const NodeID t = target(in, !asChild);
            const std::size_t snippet = isPaste ? in.next() % snippets().size() : 0;
            const bool accepted = (asChild || isRoot(t)) && jsoncore::isContainer(tree_.kind(t))
                ? true
                : !isRoot(t) && isLinked(t);
            note(std::string(
                     isPaste ? "paste " + fuzzref::escaped(snippetTexts[snippet], 60) : "insert")
                + (asChild ? " as child of " : " near ") + describe(t));
            if (tree_.nodeCount() > growthLimit)
                return outcome(": skipped, the document is at its size limit");
            const JSONTree before = tree_;
            auto change = isPaste ? tree_.changeForPaste(snippets()[snippet], t, asChild)
                                  : tree_.changeForInsert(t, asChild);
            if (!expectAccepted(change, accepted, before))
                return;
            commit(*change, before, [&](const TreeChange &c) -> std::string {
                const NodeID m = *c.focus;
                if (isPaste && !(tree_.subtree(m) == snippets()[snippet]))
                    return "the pasted copy differs from the snippet";
                if (!isPaste && (tree_.kind(m) != NodeKind::string || !tree_.scalar(m).empty()))
                    return "the inserted node is not an empty string";
                return uniqueAmongSiblings(m);
            });
            return;
        }
        case duplicate: {
            const NodeID t = target(in, true);
            note("duplicate " + describe(t));
            if (tree_.nodeCount() > growthLimit)
                return outcome(": skipped, the document is at its size limit");
            const JSONTree before = tree_;
            auto change = tree_.changeForDuplicate(t);
            if (!expectAccepted(change, !isRoot(t) && isLinked(t), before))
                return;
            commit(*change, before, [&](const TreeChange &c) -> std::string {
                const NodeID m = *c.focus;
                if (!(tree_.subtree(m) == tree_.subtree(t)))
                    return "the copy differs from the original";
                if (tree_.parent(m) != tree_.parent(t)
                    || tree_.indexInParent(m) != *tree_.indexInParent(t) + 1)
                    return "the copy is not right after the original";
                return uniqueAmongSiblings(m);
            });
            return;
        }
        case move: {
            const NodeID t = target(in, true);
            static constexpr std::array<std::int64_t, 8> offsets {-1, -1, -1, 1, 1, 1, 0, 2};
            const std::int64_t by = offsets[in.next() % offsets.size()];
            note("move " + describe(t) + " by " + std::to_string(by));
            bool accepted = !isRoot(t) && isLinked(t) && by != 0;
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
                return;
            commit(*change, before, [&](const TreeChange &) -> std::string {
                return tree_.indexInParent(t) == position + by ? "" : "not moved by the offset";
            });
            return;
        }
        case remove: {
            const NodeID t = target(in, true);
            note("delete " + describe(t));
            const JSONTree before = tree_;
            auto change = tree_.changeForDelete(t);
            if (!expectAccepted(change, !isRoot(t) && isLinked(t), before))
                return;
            commit(*change, before, [&](const TreeChange &) -> std::string {
                return isLinked(t) ? "still linked" : "";
            });
            return;
        }
        case changeType: {
            const NodeID t = target(in, true);
            const NodeKind kind = jsoncore::allKinds[in.next() % jsoncore::allKinds.size()];
            note("change type of " + describe(t) + " to " + kindName(kind));
            const NodeKind from = tree_.kind(t);
            const bool replaces = jsoncore::isContainer(from) || jsoncore::isContainer(kind);
            const bool accepted = from != kind && !(replaces && !isLinked(t));
            const auto position = tree_.indexInParent(t);
            const bool reachable = isReachable(t);
            const JSONTree before = tree_;
            auto change = tree_.changeForType(t, kind);
            if (!expectAccepted(change, accepted, before))
                return;
            commit(
                *change, before,
                [&](const TreeChange &c) -> std::string {
                    if (tree_.kind(*c.focus) != kind)
                        return "the focus has another kind";
                    if (tree_.indexInParent(*c.focus) != position)
                        return "the node moved";
                    return "";
                },
                reachable);
            return;
        }
        case setKey: {
            // Mostly members, as the editor's key field; sometimes an array element, whose key
            // apply() changes just as well.
            const std::uint8_t how = in.next();
            const bool anyElement = how >> 6 == 3;
            auto t = target(in, false,
                [&](NodeID id) { return anyElement ? !isRoot(id) : tree_.isInObject(id); });
            const std::uint8_t which = in.next();
            if (!t)
                return note("set key: no member");
            const auto siblings = tree_.children(*tree_.parent(*t));
            std::string key;
            switch (how % 4) {
            case 0: // a sibling's key, the node's own included
                key = std::string(tree_.key(siblings[which % siblings.size()]));
                break;
            case 1: // another spelling of a sibling's key
                key = variantOf(tree_.key(siblings[which % siblings.size()]), how >> 2);
                break;
            case 2:
                key = pick(allKeys(), which);
                break;
            default: // another spelling of the node's own key
                key = variantOf(tree_.key(*t), which);
                break;
            }
            note("set key of " + describe(*t) + " to " + quoted(key));
            // The editor commits nothing when the text is the key as it stands.
            if (key == tree_.key(*t))
                return outcome(": unchanged");
            const JSONTree before = tree_;
            commit(TreeChange {{TreeEdit::setKey(*t, key)}, *t}, before,
                [&](const TreeChange &) -> std::string {
                    return tree_.key(*t) == key ? "" : "the key is not stored as given";
                });
            return;
        }
        case setValue: {
            auto t = target(
                in, false, [&](NodeID id) { return !jsoncore::isContainer(tree_.kind(id)); });
            const std::uint8_t which = in.next();
            if (!t)
                return note("set value: no scalar");
            const NodeKind kind = tree_.kind(*t);
            const std::string &text = pick(valueTexts(kind), which);
            note("set value of " + describe(*t) + " to " + quoted(text));
            // The editor's value field: a text not valid for the kind, or the value as it
            // stands, commits nothing; so setValue never breaks apply()'s preconditions.
            if (!JSONScalar::isValid(text, kind))
                return outcome(": not valid for the kind");
            if (text == tree_.scalar(*t))
                return outcome(": unchanged");
            const JSONTree before = tree_;
            commit(TreeChange {{TreeEdit::setValue(*t, kind, text)}, *t}, before,
                [&](const TreeChange &) -> std::string {
                    return tree_.scalar(*t) == text ? "" : "the value is not stored as given";
                });
            return;
        }
        case toggleBool: {
            auto t
                = target(in, false, [&](NodeID id) { return tree_.kind(id) == NodeKind::bool_; });
            if (!t)
                return note("toggle: no bool");
            note("toggle " + describe(*t));
            const std::string text = tree_.scalar(*t) == "true" ? "false" : "true";
            const JSONTree before = tree_;
            commit(TreeChange {{TreeEdit::setValue(*t, NodeKind::bool_, text)}, *t}, before,
                [](const TreeChange &) { return std::string(); });
            return;
        }
        case expand:
        case collapse: {
            const bool open = op == expand;
            const NodeID t = target(in, true);
            const bool recursive = in.next() & 1;
            note(std::string(open ? "expand " : "collapse ") + (recursive ? "recursively " : "")
                + describe(t));
            outline_.setExpanded(t, open, recursive, tree_);
            if (jsoncore::isContainer(tree_.kind(t)) && outline_.expanded().contains(t) != open)
                fail("setExpanded", "the expanded set does not follow");
            return;
        }
        case undo:
        case redo:
            return undoOrRedo(op == undo);
        case reveal: {
            const NodeID t = target(in, true);
            note("reveal " + describe(t));
            outline_.reveal(t, tree_);
            if (!isReachable(t))
                return;
            for (auto p = tree_.parent(t); p && p->raw != 0; p = tree_.parent(*p))
                if (!outline_.expanded().contains(*p))
                    fail("reveal", "ancestor node " + std::to_string(p->raw) + " left closed");
            if (!outline_.rowIndex(t))
                fail("reveal", "the node has no row");
            return;
        }
        case refresh: {
            // An exact outline stays exact whatever is refreshed, the sentinel included.
            const bool sentinel = (in.next() & 15) == 15;
            const NodeID t = sentinel ? NodeID {0} : target(in, true);
            note("refresh " + (t.raw == 0 ? std::string("sentinel") : describe(t)));
            outline_.refresh(t, tree_);
            return;
        }
        case opCount:
            break;
        }
    }

    std::string variantOf(std::string_view key, std::uint8_t which) const
    {
        for (const auto &group : keyGroups) {
            if (std::find(group.begin(), group.end(), key) == group.end())
                continue;
            std::vector<std::string> others;
            for (const std::string &spelling : group)
                if (spelling != key)
                    others.push_back(spelling);
            if (!others.empty())
                return pick(others, which);
        }
        return std::string(key);
    }

    std::string uniqueAmongSiblings(NodeID m) const
    {
        if (!tree_.isInObject(m))
            return "";
        int same = 0;
        for (NodeID sibling : tree_.children(*tree_.parent(m)))
            same += sameText(tree_.key(sibling), tree_.key(m)) ? 1 : 0;
        return same == 1 ? "" : "the new member's key " + quoted(tree_.key(m)) + " is taken";
    }

    std::int64_t countReachable() const { return static_cast<std::int64_t>(liveNodes().size()); }

    // Refusal exactly when the rules refuse; a refusal leaves the visible tree as it was.
    bool expectAccepted(
        const std::optional<TreeChange> &change, bool accepted, const JSONTree &before)
    {
        if (change.has_value() != accepted)
            fail("refusals",
                accepted ? "refused, but should apply"
                         : "applies, but should be refused: " + ::describe(change->edits));
        if (change)
            return true;
        if (!(tree_ == before) || tree_.nodeCount() != before.nodeCount())
            fail("refusals", "a refusal changed the tree");
        outcome(": refused");
        return false;
    }

    // Applies the change as the editor does, checks (a) on a copy so that the tree reaches the
    // outline exactly as the editor leaves it, then reports the edits to the outline.
    template<typename Check>
    void commit(
        const TreeChange &change, const JSONTree &before, Check check, bool liveFocus = true)
    {
        const std::string applied = "applying " + ::describe(change.edits);
        const Edits inverse = tree_.apply(change.edits);
        if (log_)
            std::fprintf(stderr, "   edits %s\n   inverse %s\n", ::describe(change.edits).c_str(),
                ::describe(inverse).c_str());
        if (tree_.nodeCount() != countReachable())
            fail("nodeCount",
                applied + ": nodeCount " + std::to_string(tree_.nodeCount()) + ", reachable "
                    + std::to_string(countReachable()));
        if (liveFocus && change.focus && !isReachable(*change.focus))
            fail("focus", applied + ": the focus is not in the tree");
        if (std::string problem = check(change); !problem.empty())
            fail("postcondition", applied + ": " + problem);
        checkInverse(change.edits, inverse, before);

        Edits both = change.edits;
        both.insert(both.end(), inverse.begin(), inverse.end());
        outline_.update(both, tree_);
        if (change.focus)
            outline_.reveal(*change.focus, tree_);

        undo_.push_back({inverse, change.edits, before, tree_});
        if (undo_.size() > undoDepth)
            undo_.pop_front();
        redo_.clear();
    }

    void checkInverse(const Edits &edits, const Edits &inverse, const JSONTree &before)
    {
        JSONTree probe = tree_;
        const Edits again = probe.apply(inverse);
        const std::string detail
            = "edits " + ::describe(edits) + ", inverse " + ::describe(inverse);
        if (!(probe == before))
            fail("(a) the inverse restores the tree", detail);
        if (probe.nodeCount() != before.nodeCount())
            fail("(a) the inverse restores nodeCount",
                detail + ": " + std::to_string(probe.nodeCount()) + ", was "
                    + std::to_string(before.nodeCount()));
        if (again != edits)
            fail("(a) the inverse's inverse is the edit list",
                detail + ", inverse of the inverse " + ::describe(again));
        const Edits third = probe.apply(again);
        if (!(probe == tree_) || probe.nodeCount() != tree_.nodeCount())
            fail("(a) redo gives the changed tree", detail);
        if (third != inverse)
            fail("(a) redo gives the same inverse", detail + ", then " + ::describe(third));
    }

    // The editor's undo and redo: apply the stored list, report it with its inverse, and reveal
    // the node of its first edit that is not a removal.
    void undoOrRedo(bool isUndo)
    {
        auto &from = isUndo ? undo_ : redo_;
        auto &to = isUndo ? redo_ : undo_;
        if (from.empty())
            return note(isUndo ? "undo: nothing" : "redo: nothing");
        UndoEntry entry = std::move(from.back());
        from.pop_back();
        const Edits &edits = isUndo ? entry.undo : entry.redo;
        const Edits &expected = isUndo ? entry.redo : entry.undo;
        const JSONTree &result = isUndo ? entry.before : entry.after;
        note(std::string(isUndo ? "undo " : "redo ") + ::describe(edits));
        const Edits inverse = tree_.apply(edits);
        const std::string detail
            = "edits " + ::describe(edits) + ", inverse " + ::describe(inverse);
        if (!(tree_ == result))
            fail("(a) the inverse restores the tree", detail);
        if (tree_.nodeCount() != result.nodeCount() || tree_.nodeCount() != countReachable())
            fail("(a) the inverse restores nodeCount",
                detail + ": " + std::to_string(tree_.nodeCount()) + ", expected "
                    + std::to_string(result.nodeCount()));
        if (inverse != expected)
            fail("(a) the inverse's inverse is the edit list",
                detail + ", expected " + ::describe(expected));
        Edits both = edits;
        both.insert(both.end(), inverse.begin(), inverse.end());
        outline_.update(both, tree_);
        for (const TreeEdit &edit : edits)
            if (edit.type() != TreeEdit::Case::remove) {
                outline_.reveal(edit.node(), tree_);
                break;
            }
        to.push_back(std::move(entry));
    }

    TreeOutline freshOutline() const
    {
        TreeOutline fresh;
        for (NodeID id : outline_.expanded())
            fresh.setExpanded(id, true, false, tree_);
        fresh.rebuild(tree_);
        // rebuild() opens the root; a root closed by the session stays closed.
        if (!outline_.expanded().contains(tree_.root()))
            fresh.setExpanded(tree_.root(), false, false, tree_);
        return fresh;
    }

    void checkOutline() const
    {
        const TreeOutline fresh = freshOutline();
        if (!(outline_.rows() == fresh.rows()))
            fail("(b) the updated outline equals a rebuilt one", difference(outline_, fresh));
        // setExpanded() ignores a scalar, so only rebuild() puts one in the set (a scalar root):
        // the sets may differ in scalars only.
        auto onlyScalars = [&](const TreeOutline &a, const TreeOutline &b) {
            return std::ranges::all_of(a.expanded(), [&](NodeID id) {
                return b.expanded().contains(id) || !jsoncore::isContainer(tree_.kind(id));
            });
        };
        if (!onlyScalars(outline_, fresh) || !onlyScalars(fresh, outline_))
            fail("(b) the updated outline equals a rebuilt one", "the expanded sets differ");
        std::unordered_set<NodeID> shown;
        for (std::size_t i = 0; i < outline_.rows().size(); ++i) {
            const NodeID id = outline_.rows()[i].id;
            shown.insert(id);
            if (outline_.rowIndex(id) != i)
                fail("rowIndex",
                    "node " + std::to_string(id.raw) + " not found at row " + std::to_string(i));
        }
        for (NodeID id : liveNodes())
            if (!shown.contains(id) && outline_.rowIndex(id))
                fail("rowIndex", "hidden node " + std::to_string(id.raw) + " has a row");
    }

    std::string document_;
    JSONTree tree_;
    TreeOutline outline_;
    bool log_;
    std::deque<UndoEntry> undo_;
    std::deque<UndoEntry> redo_;
    std::vector<std::string> steps_;
    std::string action_;
    std::size_t step_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool log = std::getenv("FUZZ_EDITS_LOG") != nullptr;
    const std::span<const std::uint8_t> bytes(data, size);

    // Operand bytes are often NUL, so only an input that starts like a JSON text (or its byte
    // order mark) carries a document.
    static constexpr std::string_view textStarts = "{[\"-0123456789tfn \t\r\n\xef";
    std::string document;
    Input in;
    std::uint8_t fallback = 0;
    if (size > 0 && textStarts.find(static_cast<char>(data[0])) != std::string_view::npos) {
        const auto separator = std::find(bytes.begin(), bytes.end(), std::uint8_t {0});
        document.assign(bytes.begin(), separator);
        fallback = static_cast<std::uint8_t>(document.size());
        if (separator != bytes.end())
            in.bytes = bytes.subspan(static_cast<std::size_t>(separator - bytes.begin()) + 1);
    } else {
        fallback = size > 0 ? data[0] : 0;
        in.bytes = bytes.subspan(size > 0 ? 1 : 0);
    }
    std::optional<JSONTree> tree;
    // The editor opens only well-formed UTF-8.
    if (!document.empty() && document.size() <= maxDocumentBytes
        && fuzzref::isStrictUTF8(document)) {
        if (auto parsed = JSONParser::parse(document);
            parsed && parsed->nodeCount() <= maxDocumentNodes)
            tree = std::move(*parsed);
    }
    if (!tree) {
        document = pick(defaultDocuments, fallback);
        tree = *JSONParser::parse(document);
    }

    Session session(std::move(document), std::move(*tree), log);
    for (std::size_t i = 0; i < maxOperations && !in.done(); ++i)
        session.step(i, in);
    return 0;
}

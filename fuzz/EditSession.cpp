// Longer than our other files on purpose: the session is one class whose steps and checks read
// the same state, and splitting it would spread one oracle over files that change together.
#include "EditSession.h"

#include "ReferenceJSON.h"
#include "Unicode.h"

#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONScalar.h>
#include <jsoncore/JSONSerializer.h>
#include <jsoncore/JSONStyle.h>
#include <jsoncore/TreeEdit.h>
#include <jsoncore/TreeOutline.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "OutlineChangeCheck.h"

namespace editcheck {

using fuzzcheck::ShownRow;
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

// commit() drops the oldest undo entry once there are more than this. The redo list needs no bound
// of its own, because it is filled only with entries popped from the undo list.
constexpr std::size_t undoDepth = 16;
// A failure report lists this many of the last steps.
constexpr std::size_t reportedSteps = 64;

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Wraps `which` around the list, so 7 on three items gives item 1. The list must not be empty,
// since the modulo would then divide by zero. The result refers into `items`, so callers holding a
// local list copy it out.
template<typename T>
const T &pick(const std::vector<T> &items, std::uint64_t which)
{
    return items[which % items.size()];
}

// Canonical equivalence by the reference's own normalization, not jsoncore's: texts that are
// not UTF-8 compare as bytes.
std::string comparisonForm(std::string_view text)
{
    return fuzzref::nfc(text).value_or(std::string(text));
}

bool sameText(std::string_view a, std::string_view b)
{
    return comparisonForm(a) == comparisonForm(b);
}

std::string quoted(std::string_view text, std::size_t limit = 48)
{
    return "\"" + fuzzref::escaped(text, limit) + "\"";
}

std::string kindName(NodeKind kind)
{
    static constexpr std::array names {"object", "array", "string", "number", "bool", "null"};
    // Indexed by the kind's raw value, so the order of the names has to follow the numbering of
    // NodeKind.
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
    // The opening bracket alone makes the size 1, so the separator is left out before the first
    // edit only.
    for (const TreeEdit &edit : edits)
        out += (out.size() > 1 ? ", " : "") + describe(edit);
    return out + "]";
}

std::string describe(const ShownRow &shown)
{
    const TreeRow &row = shown.row;
    std::string out = "node " + std::to_string(row.id.raw) + " depth " + std::to_string(row.depth);
    // A key label carries no text of its own, unlike an index label; the key printed is the one
    // stored beside the row in ShownRow.
    switch (row.label.type()) {
    case TreeRow::Label::Case::key:
        out += " key " + quoted(shown.key);
        break;
    case TreeRow::Label::Case::index:
        out += " index " + std::to_string(row.label.index());
        break;
    case TreeRow::Label::Case::root:
        out += " root";
        break;
    }
    // Whole previews: a wrong cut shows only near the 200-byte limit.
    out += " " + kindName(row.kind) + " " + quoted(shown.value, 1024) + " children "
        + std::to_string(row.childCount) + (row.isExpanded ? " open" : "")
        + (row.isDuplicateKey ? " duplicate" : "");
    return out;
}

// Where two row lists first differ, or empty.
std::string difference(const std::vector<ShownRow> &got, const std::vector<ShownRow> &want,
    std::string_view gotName, std::string_view wantName)
{
    const std::string named = "; " + std::string(wantName) + " ";
    // Compares only the common length first, so a differing row is reported in preference to a
    // differing count.
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        if (!(got[i] == want[i]))
            return "row " + std::to_string(i) + ": " + std::string(gotName) + " " + describe(got[i])
                + named + describe(want[i]);
    // The common part is equal at this point, so the first extra row is at the shorter length.
    // With 5 rows listed and 3 wanted, that is row 3 of the listed ones.
    if (got.size() != want.size()) {
        const auto &longer = got.size() > want.size() ? got : want;
        return std::to_string(got.size()) + " rows " + std::string(gotName) + ", "
            + std::to_string(want.size()) + " " + std::string(wantName)
            + "; first extra: " + describe(longer[std::min(got.size(), want.size())]);
    }
    return {};
}

using Previews = std::unordered_map<std::string, std::string>;

// The first 200 clusters of a long scalar, then the ellipsis. Remembered, since few long texts
// recur across many steps.
const std::string &longPreview(std::string_view scalar, Previews &previews)
{
    // One lookup serves both cases: a new text gets an empty entry that is filled just below, a
    // known one is returned as it is. The reference handed out stays good when the map grows,
    // since unordered_map does not move its elements on a rehash.
    auto [it, added] = previews.try_emplace(std::string(scalar));
    if (added)
        it->second = std::string(scalar.substr(0,
                         jsoncore::detail::graphemePrefixBytes(scalar, TreeOutline::previewLimit)))
            + "…";
    return it->second;
}

// The rows of the tree as shown, listed independently of the outline's code: pre-order over the
// visible nodes, with the keys, previews and marks the rules give.
std::vector<ShownRow> referenceRows(
    const JSONTree &tree, const std::unordered_set<NodeID> &expanded, Previews &previews)
{
    // A node still to be listed, with what only its parent's visit can tell: the depth, the label
    // and whether a sibling has an equivalent key.
    struct Entry
    {
        NodeID id;
        std::int64_t depth;
        TreeRow::Label label;
        bool duplicate;
    };
    std::vector<ShownRow> out;
    std::vector<Entry> stack {{tree.root(), 0, TreeRow::Label::root(), false}};
    while (!stack.empty()) {
        Entry entry = std::move(stack.back());
        stack.pop_back();
        const NodeID id = entry.id;
        const NodeKind kind = tree.kind(id);
        const auto children = tree.children(id);
        ShownRow shown;
        TreeRow &row = shown.row;
        row.id = id;
        row.depth = static_cast<std::int32_t>(entry.depth);
        row.label = entry.label;
        row.kind = kind;
        row.childCount = static_cast<std::int32_t>(children.size());
        // The set of expanded nodes can hold a scalar root, so membership alone does not make a
        // row open.
        row.isExpanded = jsoncore::isContainer(kind) && expanded.contains(id);
        row.isDuplicateKey = entry.duplicate;
        if (entry.label.type() == TreeRow::Label::Case::key)
            shown.key = std::string(tree.key(id));
        // A null shows a fixed word instead of its scalar text, other scalars show their text or
        // its preview, and a container keeps the empty value.
        if (kind == NodeKind::null) {
            shown.value = "null";
        } else if (!jsoncore::isContainer(kind)) {
            const std::string_view scalar = tree.scalar(id);
            shown.value = scalar.size() <= TreeOutline::previewLimit
                ? std::string(scalar)
                : longPreview(scalar, previews);
        }
        // `row` refers into `shown`, which the next statement moves away, so the flag is read
        // before that.
        const bool listChildren = row.isExpanded;
        out.push_back(std::move(shown));
        if (!listChildren)
            continue;
        // The comparison forms are made once for each key, which keeps the normalization out of
        // the pairwise loop below. They are made only for an open object, as the rows of a closed
        // one are not listed.
        std::vector<std::string> forms;
        if (kind == NodeKind::object)
            for (NodeID child : children)
                forms.push_back(comparisonForm(tree.key(child)));
        // Children are pushed last to first, so the stack gives them back first to last and each
        // subtree is finished before the next sibling. With three children `i` takes the values 2,
        // 1, 0; with none the body never runs.
        for (std::size_t i = children.size(); i-- > 0;) {
            if (kind == NodeKind::object) {
                bool duplicate = false;
                // Every member of an equivalent group is marked, not just the later ones: keys a,
                // b, a give true, false, true. The loop stops at the first match.
                for (std::size_t j = 0; j < children.size() && !duplicate; ++j)
                    duplicate = j != i && forms[i] == forms[j];
                stack.push_back({children[i], entry.depth + 1, TreeRow::Label::key(), duplicate});
            } else {
                stack.push_back({children[i], entry.depth + 1,
                    TreeRow::Label::index(static_cast<std::int64_t>(i)), false});
            }
        }
    }
    return out;
}

// One committed change. `undo` leads from `after` to `before` and `redo` leads back. The two trees
// are kept whole so that undoOrRedo() can compare its result with them; the entry passes between
// the two lists unchanged.
struct UndoEntry
{
    Edits undo;
    Edits redo;
    JSONTree before;
    JSONTree after;
};

// Plays one editing session and checks it. Each step draws an operation and its target from the
// choices, notes it, predicts whether it is allowed, applies it to the tree, passes the same edits
// to the outline and compares both with independent calculations. The order matters throughout:
// the tree changes first, then the outline, and the note comes before anything that can fail.
class Session
{
public:
    // shownTree_ is copied from the member tree_, not from the parameter, which has been moved
    // from by then. This relies on tree_ being declared before shownTree_, since members are
    // initialized in the order of their declaration.
    Session(
        std::string document, JSONTree tree, EditChoices &choices, const SessionOptions &options)
        : document_(std::move(document))
        , tree_(std::move(tree))
        , shownTree_(tree_)
        , choices_(choices)
        , options_(options)
    {
        if (options_.log)
            std::fprintf(stderr, "document %s\n", fuzzref::escaped(document_, 400).c_str());
        // The first listing passes through the same change check as later ones, with the rows of
        // the default-constructed outline as the state before. It can therefore already throw a
        // Failure, before any step.
        rebuildOutline();
    }

    // False when the choices end the session; a failed check throws its Failure.
    bool step(std::size_t index)
    {
        step_ = index;
        // The choices are told whether there is something to redo and whether the tree has passed
        // its growth limit. The limit does not depend on their answer: atSizeLimit() checks it
        // again for the operations that add nodes.
        const auto op
            = choices_.operation({!redo_.empty(), tree_.nodeCount() > options_.growthLimit});
        if (!op)
            return false;
        perform(*op);
        // Runs after refused, skipped and unchanged steps too, so an operation that should have
        // done nothing is held to the same checks as one that did something.
        checkOutline();
        return true;
    }

private:
    // A failed check reports the property, the step and everything needed to replay it.
    [[noreturn]] void fail(const char *property, const std::string &detail) const
    {
        // The tree printed is the one at the moment of failure, so a check made after apply()
        // shows the changed tree. The starting document and the list of steps tell how it got
        // there.
        std::string context = detail + "\n  step " + std::to_string(step_) + ": " + action_
            + "\n  document " + fuzzref::escaped(document_, 400) + "\n  tree now "
            + fuzzref::escaped(jsoncore::JSONSerializer::serialize(
                                   tree_, std::nullopt, jsoncore::JSONStyle::compact()),
                400)
            + "\n  steps:";
        // With 100 steps noted the list starts at 100 - 64 = 36 and ends at 99; with 64 or fewer
        // it starts at 0. The steps keep their own numbers either way.
        const std::size_t first = steps_.size() > reportedSteps ? steps_.size() - reportedSteps : 0;
        for (std::size_t i = first; i < steps_.size(); ++i)
            context += "\n    " + std::to_string(i) + ": " + steps_[i];
        throw Failure {property, context};
    }

    // Has to be called before the part of a step that can fail: fail() prints action_, which would
    // otherwise still describe the previous step.
    void note(std::string action)
    {
        action_ = std::move(action);
        steps_.push_back(action_);
        if (options_.log)
            std::fprintf(stderr, "%zu: %s\n", step_, action_.c_str());
    }

    // How the step just noted ended.
    void outcome(std::string_view what)
    {
        // The ending is added to the action and written over its entry in steps_, so a step
        // remains one line in the report. This needs a note() earlier in the same step, or the
        // ending would be attached to the step before.
        action_ += what;
        steps_.back() = action_;
        if (options_.log)
            std::fprintf(stderr, "   %s\n", std::string(what).c_str());
    }

    // Every call of the outline's mutators on the session's outline goes through these five, and
    // each checks the change the mutator reports against the rows before and after.
    void rebuildOutline()
    {
        changeOutline("rebuild", [&] { return outline_.rebuild(tree_); });
    }

    // Expects the edits to be applied already, since the outline reads the changed tree. Both
    // lists are passed because one alone does not name every place touched: a removal names just
    // its node, which by now has no parent, while the insertion that undoes it names the parent
    // and the position.
    void updateOutline(const Edits &edits, const Edits &inverse)
    {
        Edits both = edits;
        both.insert(both.end(), inverse.begin(), inverse.end());
        changeOutline("update", [&] { return outline_.update(both, tree_); });
    }

    void expandInOutline(NodeID node, bool open, bool recursive)
    {
        changeOutline(
            "setExpanded", [&] { return outline_.setExpanded(node, open, recursive, tree_); });
        // A container must be in the set exactly when it was asked to open. Scalars are left out
        // of this test because setExpanded() ignores them.
        if (jsoncore::isContainer(tree_.kind(node)) && outline_.expanded().contains(node) != open)
            fail("setExpanded", "the expanded set does not follow");
    }

    void revealInOutline(NodeID node)
    {
        changeOutline("reveal", [&] { return outline_.reveal(node, tree_); });
        // A node in a detached subtree cannot have a row, so for it only the reported change is
        // checked, in the call above.
        if (!isReachable(node))
            return;
        // Climbs from the parent, not from the node itself, since revealing a node does not
        // require that it be open. The climb ends at node 0, the sentinel above the root.
        for (auto p = tree_.parent(node); p && p->raw != 0; p = tree_.parent(*p))
            if (!outline_.expanded().contains(*p))
                fail("reveal", "ancestor node " + std::to_string(p->raw) + " left closed");
        if (!outline_.rowIndex(node))
            fail("reveal", "node " + std::to_string(node.raw) + " has no row");
    }

    void refreshOutline(NodeID node)
    {
        changeOutline("refresh", [&] { return outline_.refresh(node, tree_); });
    }

    // Lists the rows before the mutation, runs it, then lets outlineChangeMismatch() hold the
    // reported change against both states. The mutation comes as a callable so that nothing has
    // touched the outline when the first listing is made.
    template<typename Mutation>
    void changeOutline(const char *mutator, const Mutation &mutation)
    {
        // The rows as shown before: rendered from the tree they were listed from.
        const std::vector<ShownRow> before = fuzzcheck::shownRows(outline_, shownTree_);
        const jsoncore::OutlineChange change = mutation();
        // From here on the rows describe tree_ as it now stands. The copy is needed because the
        // next operation applies its edits to tree_ before it comes here, while the outline's rows
        // still belong to the earlier tree.
        shownTree_ = tree_;
        const std::string mismatch
            = fuzzcheck::outlineChangeMismatch(before, outline_, tree_, change);
        if (!mismatch.empty())
            fail("(c) the outline reports exactly the rows it changed",
                std::string(mutator) + ": " + mismatch);
    }

    bool isRoot(NodeID id) const { return id == tree_.root(); }
    // Being linked says less than being reachable: a child inside a removed subtree still has its
    // parent, though neither is in the document any more.
    bool isLinked(NodeID id) const { return tree_.parent(id).has_value(); }

    // Follows the parents upward. Arriving at node 0 means that the node is in the document;
    // running out of parents first means that it lies in a detached subtree. The cost depends on
    // the depth and not on the size of the tree.
    bool isReachable(NodeID id) const
    {
        for (auto p = std::optional<NodeID>(id); p; p = tree_.parent(*p))
            if (p->raw == 0)
                return true;
        return false;
    }

    // Document order, parents before children. The order is fixed by the tree alone, so the same
    // number drawn for the same tree picks the same node when a session is replayed.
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

    // Counted by walking from the root, to be held against what nodeCount() says after each edit.
    std::int64_t countReachable() const { return static_cast<std::int64_t>(liveNodes().size()); }

    // Tops of detached subtrees: no parent, so duplicate, move, delete, an insertion next to
    // them and a container kind change must refuse them.
    std::vector<NodeID> detachedTops() const
    {
        // Goes through the slots because a removed subtree cannot be found from the root. Slot 0
        // is the sentinel and is passed over. Nodes deeper in a detached subtree still have a
        // parent, so only its top is listed.
        std::vector<NodeID> out;
        for (std::int32_t raw = 1; raw < tree_.slotCount(); ++raw)
            if (NodeID id {raw}; !isRoot(id) && !isLinked(id))
                out.push_back(id);
        return out;
    }

    // None when nothing in the chosen place, nor any live node, satisfies pred.
    template<typename Pred>
    std::optional<NodeID> target(bool allowDetached, Pred pred)
    {
        // Both draws are made before looking at any candidate, so this call uses up the same
        // choices whatever the tree contains.
        const Place place = choices_.place();
        const std::uint64_t which = choices_.number();
        std::vector<NodeID> candidates;
        // The detached tops are not filtered by `pred`. That holds because the callers that allow
        // them go through the overload below, whose predicate accepts every node; a caller with a
        // real condition passes false.
        if (place == Place::detached && allowDetached)
            candidates = detachedTops();
        if (place == Place::rows)
            for (const TreeRow &row : outline_.rows())
                if (pred(row.id))
                    candidates.push_back(row.id);
        // Also reached when the chosen place had nothing to offer, for example the detached place
        // before anything was removed. An operation then still gets a live node if one fits.
        if (candidates.empty())
            for (NodeID id : liveNodes())
                if (pred(id))
                    candidates.push_back(id);
        if (candidates.empty())
            return std::nullopt;
        return pick(candidates, which);
    }

    NodeID target(bool allowDetached)
    {
        // The result can be dereferenced without a test: the root is always live and the predicate
        // accepts it, so there is at least one candidate.
        return *target(allowDetached, [](NodeID) { return true; });
    }

    std::string describeNode(NodeID id) const
    {
        return "node " + std::to_string(id.raw) + " " + fuzzref::escaped(tree_.path(id), 80) + " ("
            + kindName(tree_.kind(id)) + (isReachable(id) ? "" : ", detached") + ")";
    }

    void perform(EditOp op)
    {
        switch (op) {
        case EditOp::insert:
        case EditOp::insertChild:
        case EditOp::paste:
        case EditOp::pasteChild:
            return insert(op == EditOp::insertChild || op == EditOp::pasteChild,
                op == EditOp::paste || op == EditOp::pasteChild);
        case EditOp::duplicate:
            return duplicate();
        case EditOp::move:
            return move();
        case EditOp::remove:
            return remove();
        case EditOp::changeType:
            return changeType();
        case EditOp::setKey:
            return setKey();
        case EditOp::setValue:
            return setValue();
        case EditOp::toggleBool: {
            // Without a bool in the document the step is noted and does nothing else, which still
            // counts towards the number of steps.
            auto t = target(false, [&](NodeID id) { return tree_.kind(id) == NodeKind::bool_; });
            if (!t)
                return note("toggle: no bool");
            note("toggle " + describeNode(*t));
            const std::string text = tree_.scalar(*t) == "true" ? "false" : "true";
            const JSONTree before = tree_;
            // The edit is built directly instead of asking the tree for a change, so there is no
            // refusal to predict. commit() still makes its own checks, and no further
            // postcondition is added.
            return commit(TreeChange {{TreeEdit::setValue(*t, NodeKind::bool_, text)}, *t}, before,
                [](const TreeChange &) { return std::string(); });
        }
        case EditOp::expand:
        case EditOp::collapse: {
            const bool open = op == EditOp::expand;
            // Detached nodes and scalars are allowed here on purpose of the check: the outline has
            // to take the call and still report its change exactly.
            const NodeID t = target(true);
            const bool recursive = choices_.recursive();
            note(std::string(open ? "expand " : "collapse ") + (recursive ? "recursively " : "")
                + describeNode(t));
            return expandInOutline(t, open, recursive);
        }
        case EditOp::undo:
        case EditOp::redo:
            return undoOrRedo(op == EditOp::undo);
        case EditOp::reveal: {
            const NodeID t = target(true);
            note("reveal " + describeNode(t));
            return revealInOutline(t);
        }
        case EditOp::refresh: {
            // An exact outline stays exact whatever is refreshed, the sentinel included.
            const bool sentinel = choices_.refreshSentinel();
            const NodeID t = sentinel ? NodeID {0} : target(true);
            note("refresh " + (t.raw == 0 ? std::string("sentinel") : describeNode(t)));
            return refreshOutline(t);
        }
        case EditOp::count:
            break;
        }
    }

    bool atSizeLimit()
    {
        // The limit may be passed by one operation: at exactly growthLimit nodes an insertion
        // still goes ahead, and only the next one is skipped.
        if (tree_.nodeCount() <= options_.growthLimit)
            return false;
        outcome(": skipped, the document is at its size limit");
        return true;
    }

    void insert(bool asChild, bool isPaste)
    {
        // As child of a detached container would link into a detached subtree, which the
        // editor, working on visible rows, never asks for.
        const NodeID t = target(!asChild);
        const std::string snippetText = isPaste ? choices_.snippet() : std::string();
        // The prediction has three cases. A container takes the new node inside when it is the
        // root or when a child was asked for. A scalar root has no inside and no siblings, so it
        // is refused. Otherwise the new node goes beside the target, which must have a parent;
        // asking for a child of a scalar member ends here too.
        const bool accepted = (asChild || isRoot(t)) && jsoncore::isContainer(tree_.kind(t))
            ? true
            : !isRoot(t) && isLinked(t);
        note(std::string(isPaste ? "paste " + fuzzref::escaped(snippetText, 60) : "insert")
            + (asChild ? " as child of " : " near ") + describeNode(t));
        if (atSizeLimit())
            return;
        std::optional<JSONTree> snippet;
        if (isPaste) {
            auto parsed = JSONParser::parse(snippetText);
            if (!parsed)
                fail("snippet", "the snippet does not parse");
            snippet = std::move(*parsed);
        }
        // Copied before the change is prepared and not just before it is applied: an insert edit
        // names a node without carrying its content, so preparing one has to put the new nodes
        // into tree_ first. A refusal is compared with this copy as well.
        const JSONTree before = tree_;
        auto change = isPaste ? tree_.changeForPaste(*snippet, t, asChild)
                              : tree_.changeForInsert(t, asChild);
        if (!expectAccepted(change, accepted, before))
            return;
        commit(*change, before, [&](const TreeChange &c) -> std::string {
            const NodeID m = *c.focus;
            if (isPaste && !(tree_.subtree(m) == *snippet))
                return "the pasted copy differs from the snippet";
            if (!isPaste && (tree_.kind(m) != NodeKind::string || !tree_.scalar(m).empty()))
                return "the inserted node is not an empty string";
            return uniqueAmongSiblings(m);
        });
    }

    void duplicate()
    {
        const NodeID t = target(true);
        note("duplicate " + describeNode(t));
        if (atSizeLimit())
            return;
        const JSONTree before = tree_;
        auto change = tree_.changeForDuplicate(t);
        if (!expectAccepted(change, !isRoot(t) && isLinked(t), before))
            return;
        commit(*change, before, [&](const TreeChange &c) -> std::string {
            const NodeID m = *c.focus;
            // The comparison cannot depend on the key of the top node: in an object the copy must
            // have a key of its own, as the last check here demands, and still be equal to its
            // source.
            if (!(tree_.subtree(m) == tree_.subtree(t)))
                return "the copy differs from the original";
            if (tree_.parent(m) != tree_.parent(t)
                || tree_.indexInParent(m) != *tree_.indexInParent(t) + 1)
                return "the copy is not right after the original";
            return uniqueAmongSiblings(m);
        });
    }

    void move()
    {
        const NodeID t = target(true);
        // Six of the eight entries are single steps, evenly up and down. The 0 has to be refused,
        // and the 2 tries a longer jump that succeeds only with enough siblings after the node.
        static constexpr std::array<std::int64_t, 8> offsets {-1, -1, -1, 1, 1, 1, 0, 2};
        const std::int64_t by = offsets[choices_.number() % offsets.size()];
        note("move " + describeNode(t) + " by " + std::to_string(by));
        // Tested before the position is read, because the root and detached tops have no siblings
        // to move among. The position below is then taken before the change, as the postcondition
        // needs the old one.
        bool accepted = !isRoot(t) && isLinked(t) && by != 0;
        std::int64_t position = 0;
        if (accepted) {
            position = *tree_.indexInParent(t);
            const auto count = static_cast<std::int64_t>(tree_.children(*tree_.parent(t)).size());
            // The last of three siblings moved by 1 would go to 2 + 1 = 3, which is not below 3,
            // so it is refused; moved by -1 it goes to 1.
            accepted = position + by >= 0 && position + by < count;
        }
        const JSONTree before = tree_;
        auto change = tree_.changeForMove(t, by);
        if (!expectAccepted(change, accepted, before))
            return;
        commit(*change, before, [&](const TreeChange &) -> std::string {
            return tree_.indexInParent(t) == position + by ? "" : "not moved by the offset";
        });
    }

    void remove()
    {
        const NodeID t = target(true);
        note("delete " + describeNode(t));
        const JSONTree before = tree_;
        auto change = tree_.changeForDelete(t);
        if (!expectAccepted(change, !isRoot(t) && isLinked(t), before))
            return;
        // The focus goes to the next sibling, else the previous one, else the parent.
        const NodeID parent = *tree_.parent(t);
        // Siblings and index are read while the node is still linked; after commit() it has
        // neither. Deleting the last of three gives i = 2, no next sibling, and so the focus
        // siblings[1].
        const auto siblings = tree_.children(parent);
        const auto i = static_cast<std::size_t>(*tree_.indexInParent(t));
        const NodeID focus = i + 1 < siblings.size() ? siblings[i + 1]
            : i > 0                                  ? siblings[i - 1]
                                                     : parent;
        if (change->focus != focus)
            fail("focus",
                "delete focuses "
                    + (change->focus ? std::to_string(change->focus->raw) : std::string("nothing"))
                    + ", want " + std::to_string(focus.raw));
        commit(*change, before,
            [&](const TreeChange &) -> std::string { return isLinked(t) ? "still linked" : ""; });
    }

    void changeType()
    {
        const NodeID t = target(true);
        const NodeKind kind = jsoncore::allKinds[choices_.number() % jsoncore::allKinds.size()];
        note("change type of " + describeNode(t) + " to " + kindName(kind));
        const NodeKind from = tree_.kind(t);
        const bool replaces = jsoncore::isContainer(from) || jsoncore::isContainer(kind);
        // Changing to or from a container replaces the node in its parent, which a detached top
        // does not have. Between two scalar kinds no parent is needed, so a detached number may
        // become a string but not an object. The same kind again is refused.
        const bool accepted = from != kind && !(replaces && !isLinked(t));
        // Position, key and reachability are taken before the change, for the focus afterwards may
        // be another node than `t`. The key is copied into a string so that it does not depend on
        // the tree being edited.
        const auto position = tree_.indexInParent(t);
        const std::string key(tree_.key(t));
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
                if (tree_.key(*c.focus) != key)
                    return "the key is lost";
                // The last argument of commit() is the reachability from before: when the target
                // was detached, its focus is rightly outside the document and must not be
                // reported.
                return "";
            },
            reachable);
    }

    void setKey()
    {
        const KeyChoice how = choices_.key();
        auto t = target(
            false, [&](NodeID id) { return how.anyElement ? !isRoot(id) : tree_.isInObject(id); });
        // Drawn before the test for a missing target, so the number is used up in either case.
        const std::uint64_t which = choices_.number();
        if (!t)
            return note("set key: no member");
        // Both predicates above exclude the root, and the target is live, so it has a parent.
        const auto siblings = tree_.children(*tree_.parent(*t));
        std::string key;
        switch (how.from) {
        case KeyChoice::From::sibling: // the node's own key included
            key = std::string(tree_.key(siblings[which % siblings.size()]));
            break;
        case KeyChoice::From::siblingVariant:
            key = variantOf(tree_.key(siblings[which % siblings.size()]), how.variant);
            break;
        case KeyChoice::From::pool:
            key = pick(allKeys(), which);
            break;
        case KeyChoice::From::ownVariant:
            key = variantOf(tree_.key(*t), which);
            break;
        }
        note("set key of " + describeNode(*t) + " to " + quoted(key));
        // The editor commits nothing when the text is the key as it stands.
        if (key == tree_.key(*t) && !options_.commitUnchanged)
            return outcome(": unchanged");
        const JSONTree before = tree_;
        // Duplicates are allowed here, unlike in an insertion, so uniqueness is not checked. The
        // key must come back byte for byte: an equivalent spelling in its place would be a
        // failure.
        commit(TreeChange {{TreeEdit::setKey(*t, key)}, *t}, before,
            [&](const TreeChange &) -> std::string {
                return tree_.key(*t) == key ? "" : "the key is not stored as given";
            });
    }

    void setValue()
    {
        auto t = target(false, [&](NodeID id) { return !jsoncore::isContainer(tree_.kind(id)); });
        // Drawn even when there is no target, with null standing in for the kind, so that the draw
        // is made either way.
        const std::string text = choices_.valueText(t ? tree_.kind(*t) : NodeKind::null);
        if (!t)
            return note("set value: no scalar");
        const NodeKind kind = tree_.kind(*t);
        note("set value of " + describeNode(*t) + " to " + quoted(text));
        // The editor's value field: a text not valid for the kind, or the value as it stands,
        // commits nothing; so setValue never breaks apply()'s preconditions.
        if (!JSONScalar::isValid(text, kind))
            return outcome(": not valid for the kind");
        if (text == tree_.scalar(*t) && !options_.commitUnchanged)
            return outcome(": unchanged");
        const JSONTree before = tree_;
        commit(TreeChange {{TreeEdit::setValue(*t, kind, text)}, *t}, before,
            [&](const TreeChange &) -> std::string {
                return tree_.scalar(*t) == text ? "" : "the value is not stored as given";
            });
    }

    std::string variantOf(std::string_view key, std::uint64_t which) const
    {
        for (const auto &group : keyGroups()) {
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
        // The member itself is among the siblings and is counted, so 1 means that no other key is
        // equivalent to it. Elements of an array have passed already, as their keys do not matter.
        int same = 0;
        for (NodeID sibling : tree_.children(*tree_.parent(m)))
            same += sameText(tree_.key(sibling), tree_.key(m)) ? 1 : 0;
        return same == 1 ? "" : "the new member's key " + quoted(tree_.key(m)) + " is taken";
    }

    // Refusal exactly when the rules refuse; a refusal leaves the visible tree as it was.
    bool expectAccepted(
        const std::optional<TreeChange> &change, bool accepted, const JSONTree &before)
    {
        // `accepted` is the caller's own prediction from the rules, so a difference in either
        // direction is a failure. The method returns false only for a refusal that was predicted.
        if (change.has_value() != accepted)
            fail("refusals",
                accepted ? "refused, but should apply"
                         : "applies, but should be refused: " + describe(change->edits));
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
        const std::string applied = "applying " + describe(change.edits);
        // From here on tree_ is changed, and the checks below look at the new state. They all come
        // before the outline hears of the edits, so a failure of the tree is reported as such and
        // not as a wrong outline.
        const Edits inverse = tree_.apply(change.edits);
        if (options_.log)
            std::fprintf(stderr, "   edits %s\n   inverse %s\n", describe(change.edits).c_str(),
                describe(inverse).c_str());
        if (tree_.nodeCount() != countReachable())
            fail("nodeCount",
                applied + ": nodeCount " + std::to_string(tree_.nodeCount()) + ", reachable "
                    + std::to_string(countReachable()));
        if (liveFocus && change.focus && !isReachable(*change.focus))
            fail("focus", applied + ": the focus is not in the tree");
        if (std::string problem = check(change); !problem.empty())
            fail("postcondition", applied + ": " + problem);
        checkInverse(change.edits, inverse, before);

        updateOutline(change.edits, inverse);
        if (change.focus)
            revealInOutline(*change.focus);

        // Stored only after all checks have passed, together with the tree on both sides of the
        // change.
        undo_.push_back({inverse, change.edits, before, tree_});
        if (undo_.size() > undoDepth)
            undo_.pop_front();
        // The redo entries were made for the tree before this change and their edits would no
        // longer fit it.
        redo_.clear();
    }

    // Takes a copy of the changed tree back, forward again, and compares at each stop: the inverse
    // must give the earlier tree, its own inverse must be the first edit list, and applying that
    // must give the changed tree and the same inverse. This is what allows undoOrRedo() to use two
    // stored lists in turn without working them out anew.
    void checkInverse(const Edits &edits, const Edits &inverse, const JSONTree &before)
    {
        JSONTree probe = tree_;
        const Edits again = probe.apply(inverse);
        const std::string detail = "edits " + describe(edits) + ", inverse " + describe(inverse);
        if (!(probe == before))
            fail("(a) the inverse restores the tree", detail);
        if (probe.nodeCount() != before.nodeCount())
            fail("(a) the inverse restores nodeCount",
                detail + ": " + std::to_string(probe.nodeCount()) + ", was "
                    + std::to_string(before.nodeCount()));
        if (again != edits)
            fail("(a) the inverse's inverse is the edit list",
                detail + ", inverse of the inverse " + describe(again));
        const Edits third = probe.apply(again);
        if (!(probe == tree_) || probe.nodeCount() != tree_.nodeCount())
            fail("(a) redo gives the changed tree", detail);
        if (third != inverse)
            fail("(a) redo gives the same inverse", detail + ", then " + describe(third));
    }

    // The editor's undo and redo: apply the stored list, report it with its inverse, and reveal
    // the node of its first edit that is not a removal.
    void undoOrRedo(bool isUndo)
    {
        auto &from = isUndo ? undo_ : redo_;
        auto &to = isUndo ? redo_ : undo_;
        if (from.empty())
            return note(isUndo ? "undo: nothing" : "redo: nothing");
        // Taken out of the list by moving, since the entry goes to the other list at the end. The
        // three references below point into it, so they must not be used after that last push.
        UndoEntry entry = std::move(from.back());
        from.pop_back();
        const Edits &edits = isUndo ? entry.undo : entry.redo;
        const Edits &expected = isUndo ? entry.redo : entry.undo;
        const JSONTree &result = isUndo ? entry.before : entry.after;
        note(std::string(isUndo ? "undo " : "redo ") + describe(edits));
        const Edits inverse = tree_.apply(edits);
        const std::string detail = "edits " + describe(edits) + ", inverse " + describe(inverse);
        if (!(tree_ == result))
            fail("(a) the inverse restores the tree", detail);
        if (tree_.nodeCount() != result.nodeCount() || tree_.nodeCount() != countReachable())
            fail("(a) the inverse restores nodeCount",
                detail + ": " + std::to_string(tree_.nodeCount()) + ", expected "
                    + std::to_string(result.nodeCount()) + ", reachable "
                    + std::to_string(countReachable()));
        // What apply() returns must be the stored list of the opposite direction, so the entry can
        // change sides without being updated.
        if (inverse != expected)
            fail("(a) the inverse's inverse is the edit list",
                detail + ", expected " + describe(expected));
        updateOutline(edits, inverse);
        // When the list holds nothing but removals, no node is revealed.
        for (const TreeEdit &edit : edits)
            if (edit.type() != TreeEdit::Case::remove) {
                revealInOutline(edit.node());
                break;
            }
        to.push_back(std::move(entry));
    }

    void checkOutline()
    {
        // Three independent views are compared: the outline as updated step by step, one made
        // afresh for the same tree, and the rows listed by referenceRows(). The second finds
        // errors of updating, the third also errors that both outlines share.
        const TreeOutline fresh = fuzzcheck::freshOutline(outline_, tree_);
        const std::vector<ShownRow> shown = fuzzcheck::shownRows(outline_, tree_);
        if (!(outline_.rows() == fresh.rows()))
            fail("(b) the updated outline equals a rebuilt one",
                difference(shown, fuzzcheck::shownRows(fresh, tree_), "updated", "rebuilt"));
        // setExpanded() ignores a scalar, so only rebuild() puts one in the set (a scalar root):
        // the sets may differ in scalars only.
        auto onlyScalars = [&](const TreeOutline &a, const TreeOutline &b) {
            return std::ranges::all_of(a.expanded(), [&](NodeID id) {
                return b.expanded().contains(id) || !jsoncore::isContainer(tree_.kind(id));
            });
        };
        // Tested in both directions, since each call only finds containers that its first set has
        // and its second lacks.
        if (!onlyScalars(outline_, fresh) || !onlyScalars(fresh, outline_))
            fail("(b) the updated outline equals a rebuilt one", "the expanded sets differ");

        // The expanded set is taken from the outline itself, so this checks the rows that follow
        // from the set; the set was compared just above.
        const std::vector<ShownRow> want = referenceRows(tree_, outline_.expanded(), previews_);
        if (!(shown == want))
            fail("(b) the outline lists what the tree gives",
                difference(shown, want, "listed", "the tree gives"));

        std::unordered_set<NodeID> listed;
        for (std::size_t i = 0; i < outline_.rows().size(); ++i) {
            const NodeID id = outline_.rows()[i].id;
            listed.insert(id);
            // Asking for every row also excludes a node listed twice: rowIndex() gives one answer,
            // which cannot match both rows.
            if (outline_.rowIndex(id) != i)
                fail("rowIndex",
                    "node " + std::to_string(id.raw) + " not found at row " + std::to_string(i));
        }
        // The other direction: a live node under a closed parent must have no row, so an index
        // entry left behind by a collapse is found here.
        for (NodeID id : liveNodes())
            if (!listed.contains(id) && outline_.rowIndex(id))
                fail("rowIndex", "hidden node " + std::to_string(id.raw) + " has a row");
    }

    // Used only in the log and in failure reports; the session itself works on the parsed tree.
    std::string document_;
    JSONTree tree_;
    // The tree the outline's rows were last listed from, to show them as they were.
    JSONTree shownTree_;
    // Held by reference, so the choices must outlive the session; its draws advance the caller's
    // object.
    EditChoices &choices_;
    const SessionOptions options_;
    TreeOutline outline_;
    std::deque<UndoEntry> undo_;
    std::deque<UndoEntry> redo_;
    Previews previews_;
    std::vector<std::string> steps_;
    std::string action_;
    std::size_t step_ = 0;
};

} // namespace

std::optional<Failure> runSession(std::string document, JSONTree tree, EditChoices &choices,
    std::size_t maxSteps, const SessionOptions &options)
{
    // The session is constructed inside the try block because its constructor already runs a
    // checked rebuild. Only a Failure becomes a result; any other exception passes on to the
    // caller. An empty result means that every check held until the steps or the choices ran out.
    try {
        Session session(std::move(document), std::move(tree), choices, options);
        for (std::size_t i = 0; i < maxSteps; ++i)
            if (!session.step(i))
                break;
    } catch (Failure &failure) {
        return std::move(failure);
    }
    return std::nullopt;
}

const std::vector<std::vector<std::string>> &keyGroups()
{
    static const std::vector<std::vector<std::string>> groups {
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
    return groups;
}

// The groups laid end to end, 25 spellings in all. A number picks by position, so 27 gives index
// 2, "k"; inserting or reordering groups changes what a recorded number stands for.
const std::vector<std::string> &allKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const auto &group : keyGroups())
            out.insert(out.end(), group.begin(), group.end());
        return out;
    }();
    return keys;
}

// Texts that are not valid for their kind belong here too, such as "01" or "+1" among the numbers:
// setValue() tests each text and notes the invalid ones without committing them.
const std::vector<std::string> &valueTexts(NodeKind kind)
{
    // The long texts lie around the preview limit, where bytes, code points and clusters disagree:
    // 150 euro signs are 450 bytes, 199 letters and an accented pair are 202 bytes but 200
    // clusters, and one letter with 150 combining marks is 301 bytes but a single cluster.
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
        // Containers end up here as well as null, so every kind gets a list that is not empty.
        return nulls;
    }
}

} // namespace editcheck

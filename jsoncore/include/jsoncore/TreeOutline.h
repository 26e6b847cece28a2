// TreeOutline: the rows tree mode shows, one per visible node in document order, and the set of
// expanded containers. It keeps no reference to the tree: every operation is handed it, and so
// is every reading of a row's texts (key(), preview()), which must use the tree the outline was
// last given.
//
//   TreeOutline outline;
//   outline.rebuild(tree);                         // root expanded, its children listed
//   auto inverse = tree.apply(change.edits);
//   OutlineChange rows = outline.update(edits + inverse, tree); // re-lists only the touched rows
//
// After the first build, every change of the tree must reach the outline through update() (the
// edits of a change followed by those of its inverse) or be followed by rebuild().
#pragma once

#include <jsoncore/JSONTree.h>
#include <jsoncore/OutlineChange.h>
#include <jsoncore/TreeEdit.h>

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace jsoncore {

struct WorkProgress;

// A row names its node and how it sits in the list; the key and the value it shows are read from
// the tree when it is drawn (TreeOutline::key, TreeOutline::preview), so a row holds no text and
// an expanded 1 GB document costs a few bytes per row.
struct TreeRow
{
    // How a node is named in its parent. A key label stands for the node's own key in the tree.
    class Label
    {
    public:
        enum class Case : std::uint8_t { key, index, root };
        static Label key() { return Label(Case::key, 0); }
        static Label index(std::int64_t index) { return Label(Case::index, index); }
        static Label root() { return Label(Case::root, 0); }

        Case type() const { return case_; }
        std::int64_t index() const { return index_; }

        friend bool operator==(const Label &, const Label &) = default;

    private:
        Label(Case c, std::int64_t index) : index_(static_cast<std::int32_t>(index)), case_(c) { }
        // Node ids are 32-bit, so an index, a depth and a child count fit in 32 bits too.
        std::int32_t index_;
        Case case_;
    };

    NodeID id;
    std::int32_t depth = 0;
    std::int32_t childCount = 0;
    Label label = Label::root();
    NodeKind kind = NodeKind::null;
    bool isExpanded = false;
    bool isDuplicateKey = false;

    friend bool operator==(const TreeRow &, const TreeRow &) = default;
};

class TreeOutline
{
public:
    static constexpr std::size_t previewLimit = 200;

    // What a row shows, read from the tree its outline lists (the row's node must be a slot of
    // it). The key of a key label, else empty.
    static std::string_view key(const TreeRow &row, const JSONTree &tree);
    // The scalar cut to previewLimit bytes' worth of characters, then "…"; "null" for a null;
    // empty for containers.
    static std::string preview(const TreeRow &row, const JSONTree &tree);

    const std::vector<TreeRow> &rows() const { return rows_; }
    const std::unordered_set<NodeID> &expanded() const { return expanded_; }

    // Each change below returns what it did to the rows (see OutlineChange), worked out where
    // it replaces them, so a list model can announce exactly that.

    // Expands the root and lists the whole visible tree; the change says "everything".
    OutlineChange rebuild(const JSONTree &tree);
    // Opens or closes a container (and with recursive every container below it), then re-lists
    // its rows. Nothing happens for a scalar.
    OutlineChange setExpanded(NodeID node, bool expand, bool recursive, const JSONTree &tree);
    // What setExpanded(root, true, true, tree) does, built aside so that it can stop: `stop` is
    // polled once each 65,536 nodes, and the rows listed so far go to `progress` (its total is
    // the tree's nodeCount()). Stopped, it returns none and the outline is as it was.
    std::optional<OutlineChange> expandAll(
        const JSONTree &tree, std::stop_token stop, WorkProgress *progress = nullptr);
    // Re-creates the rows of the node and its visible descendants in place; removes them when
    // the node is unlinked; rebuilds for the sentinel; nothing when it has no row.
    OutlineChange refresh(NodeID node, const JSONTree &tree);
    // Opens every ancestor so that the node's row is listed.
    OutlineChange reveal(NodeID node, const JSONTree &tree);
    // Refreshes what the edits touched. Pass a change's edits followed by its inverse's, so
    // every removal is matched by an insertion and every rename carries both keys. The rows
    // it replaces in several places are reported as one block, their hull.
    OutlineChange update(std::span<const TreeEdit> edits, const JSONTree &tree);

    // The first row showing the node, if any.
    std::optional<std::size_t> rowIndex(NodeID node) const;

    // Rows and expanded set; the lookup index is derived data.
    friend bool operator==(const TreeOutline &a, const TreeOutline &b)
    {
        return a.rows_ == b.rows_ && a.expanded_ == b.expanded_;
    }

    // Bytes held by the rows (for measuring).
    std::size_t rowBytes() const;

private:
    // The public changes run these, which fold every step into change_, and return it.
    void rebuildRows(const JSONTree &tree);
    void refreshRows(NodeID node, const JSONTree &tree);
    // False when `stop` was requested (polled once each pollInterval rows); `out` is then partial.
    bool list(NodeID start, std::int64_t depth, TreeRow::Label label, bool isDuplicateKey,
        const JSONTree &tree, std::vector<TreeRow> &out, std::stop_token stop = {},
        WorkProgress *progress = nullptr) const;
    static constexpr std::size_t pollInterval = 65536;
    // Replaces rows [begin, end) by `rows`. Rows at either end that keep their node stay where
    // they are (rewritten if their content differs, or marked changed when their node's key or
    // value was set), so only the rest counts as replaced.
    void replaceRows(std::size_t begin, std::size_t end, std::vector<TreeRow> rows);
    void indexRows(std::size_t begin, std::size_t end);
    bool patchChildren(NodeID parent, const JSONTree &tree);

    std::vector<TreeRow> rows_;
    std::unordered_set<NodeID> expanded_;
    // Row of each node by slot (-1: none), checked against the row before use. In pages of
    // slots, each allocated when one of its nodes gets a row: the few rows of a collapsed
    // outline of a huge tree then cost a few pages, not a table as long as the node table.
    static constexpr unsigned slotPageBits = 12;
    static constexpr std::size_t slotPageSize = std::size_t {1} << slotPageBits;
    std::vector<std::vector<std::int32_t>> rowOfSlot_;
    // What the running change has done so far.
    OutlineChange change_;
    // Nodes whose key or value the edits of the running update set: a row holds neither text,
    // so only this tells that a kept row now shows something else.
    std::unordered_set<NodeID> retexted_;
};

} // namespace jsoncore

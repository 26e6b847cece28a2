// TreeEdit: one primitive change of a tree; TreeChange: a list of them and the node to select.
//
//   auto inverse = tree.apply(std::vector {TreeEdit::setKey(n, "b")});   // {setKey(n, "a")}
//   tree.apply(inverse);                                                   // back to "a"
//
// Edits never carry subtrees: a node to appear is first appended unlinked, then an insert
// links it by id; a remove only unlinks, so its inverse brings back the very same nodes.
#pragma once

#include <jsoncore/NodeKind.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jsoncore {

class TreeEdit
{
public:
    enum class Case { setKey, setValue, insert, remove };

    static TreeEdit setKey(NodeID node, std::string key);
    // A scalar kind and text for a node that is not a container.
    static TreeEdit setValue(NodeID node, NodeKind kind, std::string scalar);
    // Links the unlinked node as child number `at` of parent, counted as the children stand
    // when this edit applies.
    static TreeEdit insert(NodeID node, NodeID parent, std::int64_t at);
    static TreeEdit remove(NodeID node);

    Case type() const { return case_; }
    NodeID node() const { return node_; }
    const std::string &key() const { return text_; } // setKey
    NodeKind kind() const { return kind_; } // setValue
    const std::string &scalar() const { return text_; } // setValue
    NodeID parent() const { return parent_; } // insert
    std::int64_t at() const { return at_; } // insert

    // Same case and payload; texts compared under canonical equivalence.
    friend bool operator==(const TreeEdit &a, const TreeEdit &b);

private:
    TreeEdit(Case c, NodeID node) : case_(c), node_(node) { }

    Case case_;
    NodeID node_;
    NodeKind kind_ = NodeKind::null;
    NodeID parent_ {};
    std::int64_t at_ = 0;
    std::string text_;
};

struct TreeChange
{
    std::vector<TreeEdit> edits;
    // Selected and scrolled to once the change is applied; none keeps the selection.
    std::optional<NodeID> focus;

    friend bool operator==(const TreeChange &, const TreeChange &) = default;
};

} // namespace jsoncore

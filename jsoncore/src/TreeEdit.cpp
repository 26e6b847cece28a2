/*
 * Builds single edits to a JSON tree and applies lists of them, giving back the list that undoes
 * them. Each factory fills only the fields its case uses, and equality compares only those.
 * apply() runs the edits in order, so each one acts on the tree as the earlier ones left it.
 */
#include "TreeStorage.h"
#include "Unicode.h"

#include <jsoncore/JSONTree.h>
#include <jsoncore/TreeEdit.h>

#include <cassert>

namespace jsoncore {

TreeEdit TreeEdit::setKey(NodeID node, std::string key)
{
    TreeEdit e(Case::setKey, node);
    e.text_ = std::move(key);
    return e;
}

TreeEdit TreeEdit::setValue(NodeID node, NodeKind kind, std::string scalar)
{
    assert(!isContainer(kind));
    TreeEdit e(Case::setValue, node);
    e.kind_ = kind;
    e.text_ = std::move(scalar);
    return e;
}

TreeEdit TreeEdit::insert(NodeID node, NodeID parent, std::int64_t at)
{
    TreeEdit e(Case::insert, node);
    e.parent_ = parent;
    e.at_ = at;
    return e;
}

TreeEdit TreeEdit::remove(NodeID node)
{
    return TreeEdit(Case::remove, node);
}

// Texts match by canonical equivalence, so a precomposed é equals e plus a combining accent though
// their bytes differ.
bool operator==(const TreeEdit &a, const TreeEdit &b)
{
    if (a.case_ != b.case_ || a.node_ != b.node_)
        return false;
    switch (a.case_) {
    case TreeEdit::Case::setKey:
        return detail::canonicallyEqual(a.text_, b.text_);
    case TreeEdit::Case::setValue:
        return a.kind_ == b.kind_ && detail::canonicallyEqual(a.text_, b.text_);
    case TreeEdit::Case::insert:
        return a.parent_ == b.parent_ && a.at_ == b.at_;
    case TreeEdit::Case::remove:
        return true;
    }
    return false;
}

std::vector<TreeEdit> JSONTree::apply(std::span<const TreeEdit> edits)
{
    std::vector<TreeEdit> inverse;
    inverse.reserve(edits.size());
    for (const TreeEdit &edit : edits) {
        const NodeID n = edit.node();
        switch (edit.type()) {
        case TreeEdit::Case::setKey:
            // The old key must be recorded before setKey() replaces it.
            inverse.push_back(TreeEdit::setKey(n, std::string(key(n))));
            setKey(n, edit.key());
            break;
        case TreeEdit::Case::setValue:
            assert(!isContainer(kind(n)));
            inverse.push_back(TreeEdit::setValue(n, kind(n), std::string(scalar(n))));
            setValue(n, edit.kind(), edit.scalar());
            break;
        case TreeEdit::Case::insert:
            attach(n, edit.parent(), edit.at());
            inverse.push_back(TreeEdit::remove(n));
            break;
        case TreeEdit::Case::remove: {
            // The former parent and position are known only from detach(), so the node must be
            // attached here.
            auto former = detach(n);
            assert(former);
            inverse.push_back(TreeEdit::insert(n, former->first, former->second));
            break;
        }
        }
    }
    // Undoing runs last to first: after removing A, then B, each at position 0, B must return
    // before A to restore A, B.
    return {inverse.rbegin(), inverse.rend()};
}

} // namespace jsoncore

// TreeRowsModel: the tree editor's outline rows as a flat list model, one row per visible node.
//
//   TreeRowsModel model(editor);
//   listView.setModel(&model);
//   const jsoncore::TreeRow &row = model.row(3);
//
// It holds no copy of the rows: it reads them from the editor's outline and follows its
// signals. An ordinary edit is announced as the rows it removed, inserted and changed, so a view
// keeps its scroll position, selection and open editors; only the editor's reload() resets it.
#pragma once

#include "tree/TreeEditor.h"

#include <jsoncore/NodeKind.h>
#include <jsoncore/TreeOutline.h>

#include <QAbstractListModel>

#include <cstddef>
#include <optional>

namespace corvid {

class TreeRowsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        // The node's id (NodeID::raw).
        NodeIdRole = Qt::UserRole + 1,
    };

    explicit TreeRowsModel(const TreeEditor &editor, QObject *parent = nullptr);

    const TreeEditor &editor() const { return editor_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    // Display: the row as a line of text (label, then value or child summary).
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The outline row shown at `row` (0 ≤ row < rowCount()). While a change is being announced a
    // row that is on its way out reads as an empty row.
    const jsoncore::TreeRow &row(int row) const;
    std::optional<jsoncore::NodeID> nodeAt(int row) const;
    // The model row of a node, if it has one.
    std::optional<int> rowOf(jsoncore::NodeID node) const;

private:
    void announce(const jsoncore::OutlineChange &change);
    // The outline index that model row `row` reads, or none for a row being removed.
    std::optional<std::size_t> outlineIndex(int row) const;

    const TreeEditor &editor_;
    int count_ = 0;
    // While a change is announced: rows in [gapBegin_, gapEnd_) are gone, rows at or after
    // gapEnd_ read the outline `shift_` rows further on.
    std::size_t gapBegin_ = 0;
    std::size_t gapEnd_ = 0;
    std::ptrdiff_t shift_ = 0;
    bool announcing_ = false;
};

// "1 clave", "N claves", "1 elemento", "N elementos"; empty for a scalar.
QString childSummary(jsoncore::NodeKind kind, std::int64_t childCount);
// A row's texts are read from the tree its outline lists (TreeEditor::currentTree()); with no
// tree, or one the row's node is not in (a new revision not yet reloaded), they are empty.
// "raíz", the key, or the index in the user's locale.
QString labelText(const jsoncore::TreeRow &row, const jsoncore::JSONTree *tree);
// The value as a row shows it: a string in double quotes, others as previewed.
QString valueText(const jsoncore::TreeRow &row, const jsoncore::JSONTree *tree);

} // namespace corvid

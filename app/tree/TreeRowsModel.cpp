/*
 * Presents the editor's flattened outline as a Qt list model and supplies the label and value text
 * of its rows. The row count is kept apart from the outline because the outline has already
 * changed when a change is announced, while Qt expects the old rows until each begin/end pair
 * completes. During an announcement, lookups go through a gap and a shift that translate view rows
 * into new outline rows; outside it they map one to one.
 */
#include "tree/TreeRowsModel.h"

#include "platform/ShownNumber.h"

#include <QCoreApplication>

namespace corvid {

using jsoncore::NodeKind;
using jsoncore::TreeOutline;
using jsoncore::TreeRow;

// Zero takes the plural form, and scalars get an empty string.
QString childSummary(NodeKind kind, std::int64_t childCount)
{
    if (kind == NodeKind::object) {
        if (childCount == 1)
            return QCoreApplication::translate("TreeRowView", "1 clave");
        return QCoreApplication::translate("TreeRowView", "%1 claves").arg(shownNumber(childCount));
    }
    if (kind == NodeKind::array) {
        if (childCount == 1)
            return QCoreApplication::translate("TreeRowView", "1 elemento");
        return QCoreApplication::translate("TreeRowView", "%1 elementos")
            .arg(shownNumber(childCount));
    }
    return {};
}

namespace {

// A bounds check to make before looking a row up in the tree; slot 0 is rejected too.
bool holds(const jsoncore::JSONTree *tree, const TreeRow &row)
{
    return tree && row.id.raw > 0 && row.id.raw < tree->slotCount();
}

} // namespace

QString labelText(const TreeRow &row, const jsoncore::JSONTree *tree)
{
    switch (row.label.type()) {
    case TreeRow::Label::Case::key:
        return holds(tree, row) ? QString::fromUtf8(TreeOutline::key(row, *tree)) : QString();
    case TreeRow::Label::Case::index:
        return shownNumber(row.label.index());
    case TreeRow::Label::Case::root:
        break;
    }
    return QCoreApplication::translate("TreeRowView", "raíz");
}

// Gives an empty string when the row's node is out of range or now has another kind than the row
// recorded. The delegate's highlight offset relies on the opening quote added to strings.
QString valueText(const TreeRow &row, const jsoncore::JSONTree *tree)
{
    if (jsoncore::isContainer(row.kind))
        return childSummary(row.kind, row.childCount);
    if (!holds(tree, row) || tree->kind(row.id) != row.kind)
        return {};
    const QString value = QString::fromStdString(TreeOutline::preview(row, *tree));
    if (row.kind == NodeKind::string)
        return u'"' + value + u'"';
    return value;
}

TreeRowsModel::TreeRowsModel(const TreeEditor &editor, QObject *parent)
    : QAbstractListModel(parent), editor_(editor), count_(int(editor.outline().rows().size()))
{
    connect(&editor, &TreeEditor::outlineChanged, this, &TreeRowsModel::announce);
    connect(&editor, &TreeEditor::outlineAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&editor, &TreeEditor::outlineReset, this, [this] {
        // The count must change between the begin and end of the reset, so that views querying at
        // the end see the new size.
        count_ = int(editor_.outline().rows().size());
        endResetModel();
    });
}

int TreeRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count_;
}

// Rows before the gap are unchanged, rows inside it are leaving and have no data, and later rows
// move by shift_. The row must not be negative.
std::optional<std::size_t> TreeRowsModel::outlineIndex(int row) const
{
    const auto r = std::size_t(row);
    if (!announcing_ || r < gapBegin_)
        return r;
    if (r < gapEnd_)
        return std::nullopt;
    return std::size_t(std::ptrdiff_t(r) + shift_);
}

// Returns a blank placeholder for a row that is leaving, so a view painting in mid-change still
// gets a valid reference.
const TreeRow &TreeRowsModel::row(int row) const
{
    static const TreeRow leaving;
    const auto index = outlineIndex(row);
    const auto &rows = editor_.outline().rows();
    if (!index || *index >= rows.size())
        return leaving;
    return rows[*index];
}

std::optional<jsoncore::NodeID> TreeRowsModel::nodeAt(int row) const
{
    if (row < 0 || row >= count_)
        return std::nullopt;
    const auto index = outlineIndex(row);
    if (!index || *index >= editor_.outline().rows().size())
        return std::nullopt;
    return editor_.outline().rows()[*index].id;
}

std::optional<int> TreeRowsModel::rowOf(jsoncore::NodeID node) const
{
    // The shifted mapping runs only from view to outline, so there is no answer during an
    // announcement.
    if (announcing_)
        return std::nullopt;
    const auto index = editor_.outline().rowIndex(node);
    if (!index || *index >= std::size_t(count_))
        return std::nullopt;
    return int(*index);
}

QVariant TreeRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count_ || !outlineIndex(index.row()))
        return {};
    const TreeRow &shown = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return labelText(shown, editor_.currentTree()) + QStringLiteral(": ")
            + valueText(shown, editor_.currentTree());
    case NodeIdRole:
        return shown.id.raw;
    default:
        return {};
    }
}

Qt::ItemFlags TreeRowsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Replays one outline change as a removal followed by an insertion. With first 3, 2 removed and 4
// inserted, old row 5 maps to 5 + 2 = 7; after the removal it is row 3 and maps to 3 + 4 = 7;
// after the insertion it is row 7 itself.
void TreeRowsModel::announce(const jsoncore::OutlineChange &change)
{
    announcing_ = true;
    const std::size_t first = change.first;
    const auto removed = std::ptrdiff_t(change.removed);
    const auto inserted = std::ptrdiff_t(change.inserted);
    if (removed > 0) {
        gapBegin_ = first;
        gapEnd_ = first + change.removed;
        shift_ = inserted - removed;
        beginRemoveRows({}, int(first), int(first + change.removed) - 1);
        count_ -= int(removed);
        // The removed rows are gone from the count, so the gap closes and later rows now lie only
        // the inserted amount away.
        gapEnd_ = first;
        shift_ = inserted;
        endRemoveRows();
    }
    gapBegin_ = gapEnd_ = first;
    shift_ = inserted;
    if (inserted > 0) {
        beginInsertRows({}, int(first), int(first + change.inserted) - 1);
        count_ += int(inserted);
        // Cleared before endInsertRows(), whose listeners may read the new rows straight away.
        announcing_ = false;
        endInsertRows();
    }
    announcing_ = false;
    Q_ASSERT(std::size_t(count_) == editor_.outline().rows().size());
    // Sent last because the changed range is counted in the new outline's rows.
    if (change.changedCount > 0) {
        emit dataChanged(index(int(change.changedFirst)),
            index(int(change.changedFirst + change.changedCount) - 1));
    }
}

} // namespace corvid

// TreeView: the document area of a window in tree mode. A list of the tree editor's outline rows,
// drawn by TreeRowView, whose single selection is bound both ways to the editor's selection and
// whose keys and gestures become editor commands:
//
//   Return            edit(none), unless an inline field is open
//   Right / Alt+Right expandSelection(recursive: Alt held); passed on when nothing changes
//   Left              collapseSelection(); passed on when nothing changes
//   Delete, Backspace delete_()
//   F2                edit(key): renames a member's key
//   Menu, Shift+F10   the node menu of the selection, under its row
//   double click      select the row's node, then edit(key) on a member's key, else edit(none)
//   right click       selects the row under the pointer and opens its node menu (none below
//                     the rows)
//
//   TreeView view(editor);
//   window.setCentralWidget(&view);   // reloads the editor when shown and on each revision
//
// When first shown it brings the selected row to the middle of the view, so a selection made
// before (the node a mode switch carried over) is in sight.
//
// The editor's `editing` is shown as a persistent editor (an InlineField) on its row.
#pragma once

#include "tree/TreeEditor.h"

#include <jsoncore/NodeKind.h>

#include <QListView>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace corvid {

class InlineField;
class TreeRowView;
class TreeRowsModel;

class TreeView : public QListView
{
    Q_OBJECT

public:
    // Builds the context menu of a node, parented to the view; the view pops it up and it
    // deletes itself when closed.
    using MenuFactory = std::function<QMenu *(jsoncore::NodeID node, QWidget *parent)>;

    explicit TreeView(TreeEditor &editor, QWidget *parent = nullptr);
    ~TreeView() override;

    TreeEditor &editor() const { return editor_; }
    TreeRowsModel *rowsModel() const { return model_; }
    TreeRowView *rowView() const { return delegate_; }

    // NodeMenu by default.
    void setMenuFactory(MenuFactory factory) { menuFactory_ = std::move(factory); }
    // The context menu last shown, while it is open.
    QMenu *openMenu() const { return openMenu_; }
    // The inline field that is open, if any.
    InlineField *openField() const;
    // The rows' text at `percent` of the font the view was made with.
    void setZoom(int percent);
    // The model index of a node's row, invalid when it has none.
    QModelIndex indexOf(jsoncore::NodeID node) const;
    // Bars (the find and query bars) placed above the rows while they are visible, stacked in
    // the order they were added; the view does not own them.
    void addTopBar(QWidget *bar);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void selectionChanged(
        const QItemSelection &selected, const QItemSelection &deselected) override;
    // Repaints the changed rows without laying out every row again: the rows are of one
    // height, so a change of their data moves none of them.
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
        const QList<int> &roles = QList<int>()) override;

private:
    void placeTopBars();
    void showSelection();
    void showEditing();
    void activate(const QModelIndex &index);
    void openSelectionMenu();
    // False when no menu opened (one is open already, or the factory made none).
    bool openMenuOf(jsoncore::NodeID node, const QPoint &globalPosition);

    TreeEditor &editor_;
    // What setZoom scales.
    QFont baseFont_;
    int zoom_ = 100;
    TreeRowsModel *model_ = nullptr;
    TreeRowView *delegate_ = nullptr;
    MenuFactory menuFactory_;
    QPointer<QMenu> openMenu_;
    // The row and field whose inline field is open.
    QPersistentModelIndex fieldIndex_;
    std::optional<TreeEditor::Editing> fieldEditing_;
    // Set while the view itself moves its selection to the editor's.
    bool showingSelection_ = false;
    // Runs the editor's reload on a later pass; restarting it drops the pending run.
    QTimer reload_;
    bool shown_ = false;
    bool centerSelection_ = false; // on the reload after the first show
    std::vector<QPointer<QWidget>> topBars_;
};

} // namespace corvid

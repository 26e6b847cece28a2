#include "tree/TreeView.h"

#include "document/JSONDocument.h"
#include "tree/InlineField.h"
#include "tree/NodeMenu.h"
#include "tree/TreeRowView.h"
#include "tree/TreeRowsModel.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace corvid {

TreeView::TreeView(TreeEditor &editor, QWidget *parent) : QListView(parent), editor_(editor)
{
    model_ = new TreeRowsModel(editor, this);
    delegate_ = new TreeRowView(editor, this);
    setModel(model_);
    setItemDelegate(delegate_);
    menuFactory_ = [this](jsoncore::NodeID node, QWidget *parent) -> QMenu * {
        return new NodeMenu(editor_, node, parent);
    };

    baseFont_ = font();
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setViewportMargins(0, 6, 0, 6);
    setMouseTracking(true);

    reload_.setSingleShot(true);
    reload_.setInterval(0);
    connect(&reload_, &QTimer::timeout, &editor_, [this] {
        editor_.reload();
        // The first rows laid out: a selection made before the view was shown (the place a mode
        // switch carried over) is brought to the middle.
        if (std::exchange(centerSelection_, false) && currentIndex().isValid())
            scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
    });
    connect(&editor.document(), &JSONDocument::revisionChanged, this, [this] { reload_.start(); });

    // The model is connected first, so these run once it has announced the change.
    connect(&editor, &TreeEditor::outlineChanged, this, [this] {
        showSelection();
        showEditing();
    });
    connect(&editor, &TreeEditor::outlineReset, this, [this] {
        fieldIndex_ = QPersistentModelIndex();
        fieldEditing_.reset();
        showSelection();
        showEditing();
    });
    connect(&editor, &TreeEditor::selectionChanged, this, &TreeView::showSelection);
    connect(&editor, &TreeEditor::editingChanged, this, &TreeView::showEditing);
    connect(this, &QAbstractItemView::doubleClicked, this, &TreeView::activate);

    showSelection();
    showEditing();
}

TreeView::~TreeView()
{
    // Closing the window takes focus from an open field, which then reports; by that time
    // this view is half destroyed. Finish it now, while every part is whole, and hear no more.
    disconnect(&editor_, nullptr, this, nullptr);
    disconnect(&editor_.document(), nullptr, this, nullptr);
    if (InlineField *field = openField())
        field->finish();
}

void TreeView::setZoom(int percent)
{
    if (percent == zoom_)
        return;
    zoom_ = percent;
    QFont zoomed = baseFont_;
    if (baseFont_.pointSizeF() > 0)
        zoomed.setPointSizeF(baseFont_.pointSizeF() * percent / 100);
    else
        zoomed.setPixelSize(std::max(1, baseFont_.pixelSize() * percent / 100));
    setFont(zoomed); // a font change lays the rows out again at their new height
    if (const QModelIndex current = currentIndex(); current.isValid())
        scrollTo(current);
}

QModelIndex TreeView::indexOf(jsoncore::NodeID node) const
{
    const auto row = model_->rowOf(node);
    return row ? model_->index(*row) : QModelIndex();
}

InlineField *TreeView::openField() const
{
    if (!fieldIndex_.isValid())
        return nullptr;
    return qobject_cast<InlineField *>(indexWidget(fieldIndex_));
}

void TreeView::addTopBar(QWidget *bar)
{
    topBars_.emplace_back(bar);
    bar->installEventFilter(this);
    // The bars' width follows the vertical scroll bar's coming and going.
    verticalScrollBar()->installEventFilter(this);
    placeTopBars();
}

bool TreeView::eventFilter(QObject *watched, QEvent *event)
{
    const bool isBar = std::ranges::any_of(
        topBars_, [watched](const QPointer<QWidget> &bar) { return bar == watched; });
    if ((isBar
            && (event->type() == QEvent::Show || event->type() == QEvent::Hide
                || event->type() == QEvent::LayoutRequest))
        || (!topBars_.empty() && watched == verticalScrollBar()
            && (event->type() == QEvent::Show || event->type() == QEvent::Hide)))
        placeTopBars();
    return QListView::eventFilter(watched, event);
}

void TreeView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    placeTopBars();
}

void TreeView::placeTopBars()
{
    std::erase_if(topBars_, [](const QPointer<QWidget> &bar) { return bar.isNull(); });
    // Beside the vertical scroll bar, which runs the whole height, not under it.
    const QRect area = contentsRect();
    const int scrollBar = verticalScrollBar()->isVisibleTo(this) ? verticalScrollBar()->width() : 0;
    int height = 0;
    for (const QPointer<QWidget> &bar : topBars_) {
        if (!bar->isVisibleTo(this))
            continue;
        const int barHeight = bar->sizeHint().height();
        bar->setGeometry(area.left(), area.top() + height, area.width() - scrollBar, barHeight);
        height += barHeight;
    }
    if (viewportMargins().top() != height)
        setViewportMargins(0, height, 0, 0);
}

void TreeView::showSelection()
{
    const auto selected = editor_.selection();
    const QModelIndex index = selected ? indexOf(*selected) : QModelIndex();
    if (index.isValid() && selectionModel()->isSelected(index) && currentIndex() == index)
        return;
    showingSelection_ = true;
    if (index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clearSelection();
    showingSelection_ = false;
}

void TreeView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QListView::selectionChanged(selected, deselected);
    if (showingSelection_ || selected.indexes().isEmpty())
        return; // rows leaving with a change, or the view following the editor
    if (const auto node = model_->nodeAt(selected.indexes().first().row()))
        editor_.setSelection(*node);
}

void TreeView::dataChanged(
    const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // QListView's own override schedules a layout of the whole list, whose cost grows with the
    // number of rows; the item view's repaints the rows and refreshes open editors.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void TreeView::showEditing()
{
    const auto editing = editor_.editing();
    const QModelIndex index = editing ? indexOf(editing->id) : QModelIndex();
    if (fieldEditing_ == editing && QModelIndex(fieldIndex_) == index && openField())
        return;
    if (fieldIndex_.isValid()) {
        // Focus goes back to the list, not to whatever widget follows in the window; the
        // field finishes on losing it.
        if (InlineField *field = openField(); field && field->hasFocus())
            setFocus(Qt::OtherFocusReason);
        closePersistentEditor(fieldIndex_);
    }
    fieldIndex_ = QPersistentModelIndex();
    fieldEditing_.reset();
    if (!index.isValid())
        return;
    fieldIndex_ = index;
    fieldEditing_ = editing;
    openPersistentEditor(index);
    if (InlineField *field = openField())
        field->setFocus(Qt::OtherFocusReason);
}

void TreeView::activate(const QModelIndex &index)
{
    const auto node = index.isValid() ? model_->nodeAt(index.row()) : std::nullopt;
    if (!node)
        return;
    editor_.setSelection(*node);
    editor_.edit(std::nullopt);
}

void TreeView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (editor_.editing()) {
            event->ignore();
            return;
        }
        editor_.edit(std::nullopt);
        event->accept();
        return;
    case Qt::Key_Right:
        if (editor_.expandSelection(event->modifiers() & Qt::AltModifier))
            event->accept();
        else
            event->ignore();
        return;
    case Qt::Key_Left:
        if (editor_.collapseSelection())
            event->accept();
        else
            event->ignore();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        editor_.delete_();
        event->accept();
        return;
    case Qt::Key_F2:
        if (event->modifiers() != Qt::NoModifier)
            break;
        editor_.edit(TreeEditor::Field::key);
        event->accept();
        return;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // The Menu key, or Shift+F10 where a keyboard has none.
        if (event->key() == Qt::Key_F10 && event->modifiers() != Qt::ShiftModifier)
            break;
        openSelectionMenu();
        event->accept();
        return;
    default:
        break;
    }
    // Copying is the window's "Copiar" (the node as JSON); the list's own would copy the row's
    // displayed text.
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TreeView::mousePressEvent(QMouseEvent *event)
{
    // A secondary click selects the row under the pointer, whose menu then opens; it starts no
    // drag and no rubber band.
    if (event->button() == Qt::RightButton) {
        setFocus(Qt::MouseFocusReason);
        const QModelIndex index = indexAt(event->position().toPoint());
        if (const auto node = index.isValid() ? model_->nodeAt(index.row()) : std::nullopt)
            editor_.setSelection(*node);
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void TreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on a member's key renames it; elsewhere on the row it edits the value.
    const QModelIndex index = indexAt(event->position().toPoint());
    const auto node = index.isValid() ? model_->nodeAt(index.row()) : std::nullopt;
    if (event->button() == Qt::LeftButton && node) {
        const jsoncore::TreeRow &row = model_->row(index.row());
        const TreeRowView::Layout parts = delegate_->layout(row, visualRect(index), font(), {});
        const QRect key(
            parts.label.topLeft(), QPoint(parts.value.left() - 1, parts.label.bottom()));
        if (row.label.type() == jsoncore::TreeRow::Label::Case::key
            && key.contains(event->position().toPoint())) {
            editor_.setSelection(*node);
            editor_.edit(TreeEditor::Field::key);
            event->accept();
            return;
        }
    }
    QListView::mouseDoubleClickEvent(event);
}

void TreeView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard (the Menu key as the platform reports it) the menu is the selection's.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        openSelectionMenu();
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    const auto node = index.isValid() ? model_->nodeAt(index.row()) : std::nullopt;
    if (!node || !openMenuOf(*node, event->globalPos())) {
        event->ignore();
        return;
    }
    event->accept();
}

void TreeView::openSelectionMenu()
{
    const auto selected = editor_.selection();
    const QModelIndex index = selected ? indexOf(*selected) : QModelIndex();
    if (!index.isValid())
        return;
    scrollTo(index);
    const TreeRowView::Layout parts
        = delegate_->layout(model_->row(index.row()), visualRect(index), font(), std::nullopt);
    // Under the row's label, where a pointer would have been.
    openMenuOf(
        *selected, viewport()->mapToGlobal(QPoint(parts.label.left(), visualRect(index).bottom())));
}

bool TreeView::openMenuOf(jsoncore::NodeID node, const QPoint &globalPosition)
{
    // One menu at a time: the platform may report the Menu key both as a key and as a request.
    if (!menuFactory_ || (openMenu_ && openMenu_->isVisible()))
        return false;
    QMenu *menu = menuFactory_(node, this);
    if (!menu)
        return false;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    openMenu_ = menu;
    menu->popup(globalPosition);
    return true;
}

void TreeView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    if (!event->spontaneous()) {
        centerSelection_ = !shown_;
        shown_ = true;
        reload_.start();
    }
}

} // namespace corvid

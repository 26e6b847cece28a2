// TreeRowView: the item delegate that draws one outline row of the tree view and opens its
// inline field. From left to right, 6 px apart, after 16 px of indentation per depth: the
// disclosure chevron of a container (turned down when expanded; a click toggles, Alt+click
// toggles everything below too), the kind badge (a click opens the kind menu), the label (key,
// index or "raíz"), the duplicate-key warning, and the value or child summary.
//
//   TreeRowView delegate(editor);
//   listView.setItemDelegate(&delegate);
//   listView.openPersistentEditor(index);   // the field of the editor's `editing`
//
// The delegate reads its rows from a TreeRowsModel and the open field from the editor. A row
// whose node has messages from the marker (a schema's violations) carries a red bar at its left
// edge, and its tool tip lists them, one a line, wherever no part has a tip of its own.
#pragma once

#include "tree/TreeEditor.h"

#include <jsoncore/NodeKind.h>
#include <jsoncore/TreeOutline.h>

#include <QColor>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

class QPalette;

namespace corvid {

class InlineField;

// "{ }", "[ ]", "abc", "123", "0|1", "∅".
QString kindBadge(jsoncore::NodeKind kind);
// The kind's colour, a shade that reads on the palette's base (light or dark).
QColor kindColor(jsoncore::NodeKind kind, const QPalette &palette);
// The text colour of indices, "raíz", summaries and the chevron.
QColor secondaryTextColor(const QPalette &palette);
// The font of values and inline fields.
QFont monospacedFont(const QFont &body);
// The font a row's label is drawn in: medium weight for a key, italics for "raíz".
QFont labelFont(const jsoncore::TreeRow &row, const QFont &body);

class TreeRowView : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int indentPerDepth = 16;
    static constexpr int spacing = 6;
    static constexpr int chevronWidth = 12;
    static constexpr int chevronHeight = 16;
    static constexpr int badgeWidth = 30;
    static constexpr int warningWidth = 14;
    // Horizontal inset of the rounded row background (the inset list look).
    static constexpr int rowInset = 6;

    // Where each part of a row goes; empty rects for parts the row does not have.
    struct Layout
    {
        QRect chevron;
        QRect badge;
        QRect label;
        QRect warning;
        QRect value;
        // The inline field, when the row's key or value is being edited.
        QRect field;
    };

    // Text a find bar marks in a row: [begin, end) in UTF-16 units of the node's key (inKey) or
    // of its value's text (a string without its quotes); the current match stands out.
    struct Highlight
    {
        bool inKey = false;
        int begin = 0;
        int end = 0;
        bool current = false;
        friend bool operator==(const Highlight &, const Highlight &) = default;
    };
    using Highlighter = std::function<std::vector<Highlight>(jsoncore::NodeID node)>;

    explicit TreeRowView(TreeEditor &editor, QObject *parent = nullptr);

    // Asked for every row as it is drawn; none draws no highlights.
    void setHighlighter(Highlighter highlighter) { highlighter_ = std::move(highlighter); }
    // Whether a row is marked as a whole (a query's result): tinted, with a stripe at its start.
    // Asked for every row as it is drawn; none marks no rows.
    using Marker = std::function<bool(jsoncore::NodeID node)>;
    void setMarker(Marker marker) { marker_ = std::move(marker); }
    // A node's schema violations, asked for every row as it is drawn and for its tool tip: a
    // red bar at the row's start and the messages as the tip; an empty list (or none) marks
    // nothing.
    using Violations = std::function<QStringList(jsoncore::NodeID node)>;
    void setViolations(Violations violations) { violations_ = std::move(violations); }
    // The bar of a row with violations.
    static QRect violationRect(const QRect &rowRect);

    Layout layout(const jsoncore::TreeRow &row, const QRect &rect, const QFont &font,
        std::optional<TreeEditor::Field> editing) const;
    // The label as drawn in a label rect of that width: whole when it fits, else cut with "…".
    QString shownLabel(const jsoncore::TreeRow &row, int width, const QFont &body) const;
    // The badge's menu: the six kinds, the row's own disabled; choosing one changes the kind.
    QMenu *kindMenu(jsoncore::NodeID node, jsoncore::NodeKind current, QWidget *parent) const;
    // The last kind menu that a badge click opened, while it is open.
    QMenu *openKindMenu() const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    // The field keeps its own text: the model's data never overwrites it.
    void setEditorData(QWidget *, const QModelIndex &) const override { }
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override { }
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

protected:
    // The inline field handles its own keys and focus; the item view's defaults (commit on
    // Tab, close on Escape) would report the edit a second time.
    bool eventFilter(QObject *, QEvent *) override { return false; }

private:
    const jsoncore::TreeRow &rowAt(const QModelIndex &index) const;
    std::optional<TreeEditor::Field> editingOf(const jsoncore::TreeRow &row) const;

    TreeEditor &editor_;
    mutable QPointer<QMenu> openKindMenu_;
    Highlighter highlighter_;
    Marker marker_;
    Violations violations_;
};

} // namespace corvid

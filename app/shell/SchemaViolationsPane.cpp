/*
 * Shows the schema check's violations in a two-column table and keeps its title and visibility in
 * step with the model. The row model holds no copy of the violations: it reads the check's current
 * result on each call, and a new result reaches the view as a model reset. A chosen row goes back
 * to the model as a plain number, which is also the violation's index in the result, so sorting or
 * filtering the rows would need a mapping here.
 */
#include "SchemaViolationsPane.h"

#include "EditorModel.h"
#include "platform/ShownNumber.h"

#include <jsoncore/PathSyntax.h>

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "document/SchemaCheck.h"

namespace corvid {

namespace {

// The check's violations as rows, read from its result as they are asked for.
class ViolationRows final : public QAbstractTableModel
{
public:
    explicit ViolationRows(const SchemaCheck &check, QObject *parent)
        : QAbstractTableModel(parent), check_(check)
    {
        // Nothing stands between the two calls because there is no data here to swap; the reset
        // makes the view drop its old indexes and ask for counts and texts again.
        connect(&check, &SchemaCheck::resultChanged, this, [this] {
            beginResetModel();
            endResetModel();
        });
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        const auto &result = check_.result();
        // A table's cells have no children, so a valid parent has no rows. Without an instance
        // tree data() could not format a path, so no rows are offered then either.
        if (parent.isValid() || !result.instance)
            return 0;
        // Qt counts rows in an int: a larger result is cut to INT_MAX rows instead of wrapping to
        // a negative count.
        return int(std::min<std::size_t>(result.violations.size(), std::size_t(INT_MAX)));
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        const auto &result = check_.result();
        // The row is checked against the result as it is now, since an index made for a longer one
        // would read past the end.
        if (!index.isValid() || !result.instance
            || std::size_t(index.row()) >= result.violations.size())
            return {};
        const jsoncore::SchemaViolation &violation = result.violations[std::size_t(index.row())];
        // The path is built on each request, from the node within the result's own instance tree.
        if (index.column() == 0)
            return QString::fromStdString(jsoncore::formatPath(
                *result.instance, violation.node, jsoncore::PathSyntax::current));
        return QString::fromStdString(violation.message);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // Borrows the pane's tr(): this class has no Q_OBJECT, and so no translation context of
        // its own.
        return section == 0 ? SchemaViolationsPane::tr("Ruta")
                            : SchemaViolationsPane::tr("Mensaje");
    }

private:
    // Not owned; the check must outlive this row model.
    const SchemaCheck &check_;
};

} // namespace

SchemaViolationsPane::SchemaViolationsPane(EditorModel &model, QWidget *parent)
    : QWidget(parent), model_(model)
{
    title_ = new QLabel;
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("closeSchemaList"));
    close->setText(tr("Cerrar"));
    close->setAutoRaise(true);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 2, 4, 2);
    header->addWidget(title_, 1);
    header->addWidget(close);

    list_ = new QTableView;
    // A table, not a tree view: that one lays out every row of a new result on the GUI thread.
    list_->verticalHeader()->hide();
    // Fixed heights spare the view from measuring rows: each is the font's height plus 6, so 22
    // pixels for a font 16 high.
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->horizontalHeader()->setHighlightSections(false);
    list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setAccessibleName(tr("Errores de esquema"));
    list_->setFrameShape(QFrame::NoFrame);
    // Parented to the pane because setModel() does not take ownership.
    rows_ = new ViolationRows(model_.schemaCheck(), this);
    list_->setModel(rows_);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->horizontalHeader()->resizeSection(0, 260);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(list_, 1);

    const auto choose = [this](const QModelIndex &index) {
        if (index.isValid())
            model_.goToViolation(std::size_t(index.row()));
    };
    // On platforms that activate items with a single click, one click can bring both signals, with
    // the same row each time.
    connect(list_, &QTableView::clicked, this, choose);
    connect(list_, &QTableView::activated, this, choose);
    connect(close, &QToolButton::clicked, this, [this] { model_.setSchemaListShown(false); });
    connect(&model_, &EditorModel::schemaListShownChanged, this, &SchemaViolationsPane::follow);
    connect(
        &model_.schemaCheck(), &SchemaCheck::resultChanged, this, &SchemaViolationsPane::follow);
    // The signals tell only of later changes, so the first title and visibility are set by hand.
    follow();
}

SchemaViolationsPane::~SchemaViolationsPane() = default;

void SchemaViolationsPane::follow()
{
    const SchemaCheck::Result &result = model_.schemaCheck().result();
    const auto count = std::int64_t(result.violations.size());
    title_->setText(count == 1 ? tr("1 error de esquema")
                               : tr("%1 errores de esquema").arg(shownNumber(count)));
    // The model's flag is only read here, not cleared, so the user's choice outlasts a result
    // without violations.
    setVisible(
        model_.isSchemaListShown() && result.state == SchemaCheck::Result::State::violations);
}

QString SchemaViolationsPane::pathText(int row) const
{
    // A row out of range gives an invalid index, whose data is empty, and so an empty string.
    return rows_->index(row, 0).data().toString();
}

QString SchemaViolationsPane::messageText(int row) const
{
    return rows_->index(row, 1).data().toString();
}

} // namespace corvid

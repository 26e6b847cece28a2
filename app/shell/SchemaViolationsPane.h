// SchemaViolationsPane: the list of the document's schema violations, under the document area
// while the model says it is shown (the status bar's "N errores de esquema" opens and closes
// it). One row per violation in document order: the node's path in the current form and the
// message. Choosing a row (a click, Enter) shows its node: selected in tree mode, the caret on
// its text in text mode (EditorModel::goToViolation). "Cerrar" hides it; it is out of sight while
// the document has no violations, and back with the next ones.
//
//   auto *pane = new SchemaViolationsPane(model);
//   splitter->addWidget(pane);              // follows the model's check by itself
//
// Rows are read from the check's result as they are drawn, so a million violations cost the
// GUI thread nothing until shown.
#pragma once

#include <QString>
#include <QWidget>

class QAbstractItemModel;
class QLabel;
class QTableView;

namespace corvid {

class EditorModel;

class SchemaViolationsPane : public QWidget
{
    Q_OBJECT

public:
    // The model must outlive the pane.
    explicit SchemaViolationsPane(EditorModel &model, QWidget *parent = nullptr);
    ~SchemaViolationsPane() override;

    QTableView *list() const { return list_; }
    // Row `row`'s path and message, as shown.
    QString pathText(int row) const;
    QString messageText(int row) const;

private:
    void follow();

    EditorModel &model_;
    QLabel *title_ = nullptr;
    QTableView *list_ = nullptr;
    QAbstractItemModel *rows_ = nullptr;
};

} // namespace corvid

// GoToPathDialog: "Ir a ruta…" in tree mode. Its field takes a path in any syntax that
// "Copiar ruta" writes (or a JSONPath query that selects exactly one node, jsoncore::lookUpNode).
// "Ir" reveals the node (expanding its ancestors), selects it, so that the tree scrolls to it,
// and accepts the dialog; a text that names no node leaves the dialog open saying "No existe
// ningún nodo en esa ruta", with the text selected for another try. "Ir" is disabled while the
// field is empty; outside tree mode it just closes the dialog. A path is read at once; a query
// is evaluated on a worker, the dialog waiting ("Ir" disabled) and "Cancelar" stopping it.
//
//   auto *dialog = new GoToPathDialog(model.tree(), lastInput, window);
//   dialog->open();
#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <stop_token>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvid {

class TreeEditor;

class GoToPathDialog : public QDialog
{
    Q_OBJECT

public:
    // The editor must outlive the dialog; `input` is the field's first text.
    GoToPathDialog(TreeEditor &editor, const QString &input, QWidget *parent = nullptr);

    QLineEdit *field() const { return field_; }
    // "No existe ningún nodo en esa ruta", shown after a text that names no node.
    QLabel *message() const { return message_; }
    QPushButton *goButton() const { return goButton_; }

    ~GoToPathDialog() override;

    // "Ir": goes to the field's node and accepts, or shows the message. Whether it found one at
    // once: for a query, false, and its evaluation's end goes or shows the message.
    bool go();
    bool isEvaluating() const { return query_ != nullptr; }
    void reject() override;

private:
    void notFound();

    TreeEditor &editor_;
    QLineEdit *field_ = nullptr;
    QLabel *message_ = nullptr;
    QPushButton *goButton_ = nullptr;
    std::shared_ptr<std::stop_source> query_; // the query being evaluated
};

} // namespace corvid

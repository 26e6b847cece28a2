// GoToPathDialog: "Ir a ruta…" in tree mode. Its field takes a path in any syntax that
// "Copiar ruta" writes (or a JSONPath query that selects exactly one node, jsoncore::lookUpNode).
// "Ir" reveals the node (expanding its ancestors), selects it, so that the tree scrolls to it,
// and accepts the dialog; a text that names no node leaves the dialog open saying "No existe
// ningún nodo en esa ruta", with the text selected for another try. "Ir" is disabled while the
// field is empty; outside tree mode it just closes the dialog.
//
//   auto *dialog = new GoToPathDialog(model.tree(), lastInput, window);
//   dialog->open();
#pragma once

#include <QDialog>
#include <QString>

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

    // "Ir": goes to the field's node and accepts, or shows the message. Whether it found one.
    bool go();

private:
    TreeEditor &editor_;
    QLineEdit *field_ = nullptr;
    QLabel *message_ = nullptr;
    QPushButton *goButton_ = nullptr;
};

} // namespace corvid

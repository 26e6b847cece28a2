#include "tree/GoToPathDialog.h"

#include "tree/TreeEditor.h"

#include <jsoncore/PathLookup.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvid {

GoToPathDialog::GoToPathDialog(TreeEditor &editor, const QString &input, QWidget *parent)
    : QDialog(parent), editor_(editor)
{
    setWindowTitle(tr("Ir a ruta"));
    auto *label = new QLabel(tr("Ruta en JSONPath, JSON Pointer, jq o JavaScript:"));
    field_ = new QLineEdit(input);
    field_->setPlaceholderText(tr("$.a[0], /a/0, .a[0] o data.a[0]"));
    field_->setMinimumWidth(fontMetrics().averageCharWidth() * 48);
    field_->selectAll();
    label->setBuddy(field_);
    message_ = new QLabel(tr("No existe ningún nodo en esa ruta"));
    message_->setWordWrap(true);
    message_->hide();

    auto *buttons = new QDialogButtonBox;
    goButton_ = buttons->addButton(tr("Ir"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancelar"), QDialogButtonBox::RejectRole);
    goButton_->setDefault(true);
    goButton_->setEnabled(!input.isEmpty());
    // "Ir" decides itself whether the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &GoToPathDialog::go);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString &text) {
        goButton_->setEnabled(!text.isEmpty());
        message_->hide();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(field_);
    layout->addWidget(message_);
    layout->addWidget(buttons);
}

bool GoToPathDialog::go()
{
    const jsoncore::JSONTree *tree = editor_.currentTree();
    if (!tree) {
        reject();
        return false;
    }
    const QByteArray text = field_->text().toUtf8();
    const auto node
        = jsoncore::lookUpNode(*tree, std::string_view(text.constData(), std::size_t(text.size())));
    if (!node) {
        message_->show();
        field_->selectAll();
        field_->setFocus();
        return false;
    }
    editor_.revealAndSelect(*node);
    accept();
    return true;
}

} // namespace corvid

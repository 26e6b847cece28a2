/*
 * Resolves the typed text in two stages: findPath on the calling thread, then, if that finds
 * nothing, lookUpNode on a worker over a copy of the tree. query_ links the stages: it is set
 * while a result is awaited, makes a second go() return at once, and is how reject() and the
 * destructor ask the worker to stop. The dialog accepts only after a node was revealed and
 * selected.
 */
#include "tree/GoToPathDialog.h"

#include "document/JSONDocument.h"
#include "platform/Background.h"
#include "tree/TreeEditor.h"

#include <jsoncore/PathLookup.h>
#include <jsoncore/PathSyntax.h>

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
    auto *label = new QLabel(tr("&Ruta en JSONPath, JSON Pointer, jq o JavaScript:"));
    field_ = new QLineEdit(input);
    field_->setPlaceholderText(tr("$.a[0], /a/0, .a[0] o data.a[0]"));
    field_->setMinimumWidth(fontMetrics().averageCharWidth() * 48);
    field_->selectAll();
    label->setBuddy(field_);
    message_ = new QLabel(tr("No existe ningún nodo en esa ruta"));
    message_->setWordWrap(true);
    message_->hide();

    auto *buttons = new QDialogButtonBox;
    goButton_ = buttons->addButton(tr("&Ir"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("&Cancelar"), QDialogButtonBox::RejectRole);
    goButton_->setDefault(true);
    // The field got its text before textChanged is connected below, so the button's first state is
    // set by hand.
    goButton_->setEnabled(!input.isEmpty());
    // "Ir" decides itself whether the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &GoToPathDialog::go);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString &text) {
        goButton_->setEnabled(!text.isEmpty());
        message_->hide();
    });

    // A layout installed on the dialog makes it the parent of the widgets, which were created
    // without one.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(field_);
    layout->addWidget(message_);
    layout->addWidget(buttons);
}

GoToPathDialog::~GoToPathDialog()
{
    if (query_)
        query_->request_stop();
}

void GoToPathDialog::reject()
{
    if (query_)
        query_->request_stop();
    // With query_ null, a result that still arrives fails the test in finish and cannot select a
    // node or accept the closed dialog.
    query_.reset();
    QDialog::reject();
}

void GoToPathDialog::notFound()
{
    message_->show();
    field_->selectAll();
    field_->setFocus();
}

bool GoToPathDialog::go()
{
    const jsoncore::JSONTree *tree = editor_.currentTree();
    if (!tree) {
        reject();
        return false;
    }
    if (query_)
        return false; // a query is being evaluated; its end decides
    const QByteArray bytes = field_->text().toUtf8();
    std::string text(bytes.constData(), std::size_t(bytes.size()));
    if (const auto node = jsoncore::findPath(*tree, text)) {
        editor_.revealAndSelect(*node);
        accept();
        return true;
    }
    // Not a path: a JSONPath query, which may take a while on a large document, so it runs on a
    // worker over a copy of the tree (same ids) while the dialog waits.
    auto query = std::make_shared<std::stop_source>();
    query_ = query;
    // The result's id belongs to the copied tree, so finish uses it only if the revision is
    // unchanged; an edit meanwhile ends in the message.
    const qint64 revision = editor_.document().revision();
    goButton_->setEnabled(false);
    // Typing would fire textChanged, which enables the button again in mid-query.
    field_->setReadOnly(true);
    auto finish = [this, query, revision](std::optional<jsoncore::NodeID> node) {
        if (query != query_)
            return;
        query_.reset();
        goButton_->setEnabled(!field_->text().isEmpty());
        field_->setReadOnly(false);
        if (node && editor_.currentTree() && editor_.document().revision() == revision) {
            editor_.revealAndSelect(*node);
            accept();
        } else {
            notFound();
        }
    };
    // An exception in the worker ends like a query without a match: finish gets nullopt.
    runInBackground(
        this,
        [copy = *tree, text = std::move(text), stop = query->get_token()] {
            return jsoncore::lookUpNode(copy, text, stop);
        },
        finish, [finish](std::exception_ptr) { finish(std::nullopt); });
    return false;
}

} // namespace corvid

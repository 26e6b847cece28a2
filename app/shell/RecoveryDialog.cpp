/*
 * Lists the leftover copies in a flat table and turns the way the dialog is left into one answer.
 * Both buttons store their answer and then close through accept(), and a single handler on
 * finished reports whatever answer_ holds by then. A close by another route finds the initial
 * value, later, still in place.
 */
#include "RecoveryDialog.h"

#include "SymbolIcons.h"
#include "platform/FileName.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace corvid {

RecoveryDialog::RecoveryDialog(const std::vector<RecoveryCopy> &copies, QWidget *parent)
    : QDialog(parent)
{
    // Qt deletes the dialog once it has closed, so a pointer kept past answered() must not be
    // used.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Recuperar documentos"));
    setWindowIcon(applicationIcon());
    setWindowModality(Qt::ApplicationModal);

    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(tr("Corvid se cerró sin guardar estos documentos. ¿Recuperarlos?"));
    label->setWordWrap(true);
    layout->addWidget(label);

    list_ = new QTreeWidget;
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHeaderLabels({tr("Nombre"), tr("Ruta original"), tr("Fecha"), tr("Tamaño")});
    // Rows keep the order of `copies`, and only texts are taken from them, so the vector need not
    // outlive the constructor.
    for (const RecoveryCopy &copy : copies) {
        auto *item = new QTreeWidgetItem(list_, rowTexts(copy.info));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->header()->setStretchLastSection(false);
    layout->addWidget(list_);

    auto *buttons = new QDialogButtonBox;
    recover_ = buttons->addButton(tr("Recuperar"), QDialogButtonBox::AcceptRole);
    discard_ = buttons->addButton(tr("Descartar"), QDialogButtonBox::DestructiveRole);
    recover_->setDefault(true);
    layout->addWidget(buttons);
    connect(recover_, &QPushButton::clicked, this, [this] {
        // Set before accept(), which emits finished at once: the handler below reads answer_ at
        // that moment.
        answer_ = Answer::recover;
        accept();
    });
    connect(discard_, &QPushButton::clicked, this, [this] {
        answer_ = Answer::discard;
        accept();
    });
    connect(this, &QDialog::finished, this, [this] { emit answered(answer_); });
    resize(720, sizeHint().height());
}

QStringList RecoveryDialog::rowTexts(const RecoveryInfo &info)
{
    // The user's locale for numbers and dates, as every count the windows show (ShownNumber).
    const QLocale locale = QLocale::system();
    // The order must match the header labels set in the constructor. The traditional format
    // divides by 1024, so 1536 bytes are shown as 1.5 of the kilobyte unit.
    return {info.name, // already as the window shows it
        info.path.isEmpty() ? QStringLiteral("—") : FileName::shown(FileName::decode(info.path)),
        locale.toString(info.time.toLocalTime(), QLocale::ShortFormat),
        locale.formattedDataSize(info.size, 1, QLocale::DataSizeTraditionalFormat)};
}

} // namespace corvid

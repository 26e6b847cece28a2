/*
 * Builds a heap-allocated box that deletes itself on closing, so a caller must not use the pointer
 * after that.
 */
#include "Alert.h"

namespace corvid {

QMessageBox *alertBox(const QString &title, const QString &message, QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    return box;
}

} // namespace corvid

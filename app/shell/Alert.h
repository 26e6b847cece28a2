// Alert: a window-modal warning that says what went wrong in its own text, not only in its
// title, which not every window manager draws: the title is repeated as the alert's heading
// (QMessageBox::text) and the reason follows as plain text below it (informativeText). Deleted
// when closed; the caller adds its buttons and opens it.
//
//   QMessageBox *box = alertBox(tr("No se pudo guardar"), error.message, window);
//   box->addButton(QMessageBox::tr("Aceptar"), QMessageBox::AcceptRole);
//   box->open();
#pragma once

#include <QMessageBox>

namespace corvid {

QMessageBox *alertBox(const QString &title, const QString &message, QWidget *parent);

} // namespace corvid

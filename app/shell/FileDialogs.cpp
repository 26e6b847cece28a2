/*
 * Builds a configured dialog for opening or saving .json files and returns it without showing it;
 * the caller shows it and must not keep a plain pointer to it past its closing.
 */
#include "FileDialogs.h"

#include <QStandardPaths>

namespace corvid {

QFileDialog *jsonFileDialog(QWidget *parent, const QString &title, QFileDialog::AcceptMode mode,
    const QString &folder, const QString &proposedName)
{
    auto *dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(
        mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFiles);
    dialog->setNameFilter(QFileDialog::tr("JSON (*.json)"));
    if (mode == QFileDialog::AcceptSave)
        dialog->setDefaultSuffix(QStringLiteral("json"));
    dialog->setDirectory(folder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
            : folder);
    // Comes after setDirectory(), so that a bare file name is proposed in that folder.
    if (!proposedName.isEmpty())
        dialog->selectFile(proposedName);
    if (parent)
        dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

} // namespace corvid

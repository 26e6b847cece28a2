/*
 * Decides which file names count as JSON and builds the dialogs that open or save them. A fixed
 * list of patterns is merged with the globs of the MIME database, and that one list feeds both the
 * dialog's name filter and the name test, so the two agree.
 */
#include "FileDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace corvid {

QStringList jsonNamePatterns()
{
    // Known to Debian 12's shared-mime-info or not, these are JSON wherever they are met.
    QStringList patterns {QStringLiteral("*.json"), QStringLiteral("*.geojson"),
        QStringLiteral("*.geo.json"), QStringLiteral("*.har"), QStringLiteral("*.webmanifest"),
        QStringLiteral("*.jsonc"), QStringLiteral("*.jsonld"), QStringLiteral("*.ipynb"),
        QStringLiteral("*.gltf"), QStringLiteral("*.jrd"), QStringLiteral("*.json-patch")};
    const QMimeDatabase mimeTypes;
    for (const QMimeType &type : mimeTypes.allMimeTypes()) {
        // Types derived from application/json count too, since inherits follows the MIME parents;
        // their globs join the list only when it lacks them.
        if (!type.inherits(QStringLiteral("application/json")))
            continue;
        for (const QString &pattern : type.globPatterns())
            if (!patterns.contains(pattern))
                patterns.append(pattern);
    }
    return patterns;
}

bool isJSONFileName(const QString &name)
{
    // Built on the first call and kept, because walking the whole MIME database for each name
    // tested would be slow.
    static const QStringList patterns = jsonNamePatterns();
    return QDir::match(patterns, name);
}

QStringList jsonNameFilters()
{
    return {QCoreApplication::translate("FileDialogs", "Archivos JSON") + QStringLiteral(" (")
            + jsonNamePatterns().join(u' ') + u')',
        QCoreApplication::translate("FileDialogs", "Todos los archivos") + QStringLiteral(" (*)")};
}

QFileDialog *jsonFileDialog(QWidget *parent, const QString &title, QFileDialog::AcceptMode mode,
    const QString &folder, const QString &proposedName)
{
    auto *dialog = new QFileDialog(parent, title);
    // The dialog deletes itself once closed, so a caller that keeps the pointer needs a guarded
    // one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(
        mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFiles);
    dialog->setNameFilters(jsonNameFilters());
    if (mode == QFileDialog::AcceptSave)
        dialog->setDefaultSuffix(QStringLiteral("json"));
    dialog->setDirectory(folder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
            : folder);
    // After setDirectory, so that a bare name is proposed in that folder.
    if (!proposedName.isEmpty())
        dialog->selectFile(proposedName);
    if (parent)
        dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

} // namespace corvid

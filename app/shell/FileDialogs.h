// The file dialogs of the document host: the desktop's own, through the platform theme (the XDG
// desktop portal inside a sandbox, GTK's or KDE's dialog on their desktops, Qt's widget dialog
// where no theme offers one), so they reach what the user can reach and look as the desktop
// does. Window-modal when given a window, deleted when closed.
//
//   auto *dialog = jsonFileDialog(window, tr("Abrir…"), QFileDialog::AcceptOpen, folder);
//   connect(dialog, &QFileDialog::filesSelected, host, &DocumentHost::openFiles);
//   dialog->open();
#pragma once

#include <QFileDialog>
#include <QStringList>

namespace corvid {

// The name patterns of JSON files: those of application/json and of every type the MIME
// database derives from it, and the common ones it may not know (*.har, *.webmanifest,
// *.jsonc). "*.json" comes first; no pattern twice.
QStringList jsonNamePatterns();

// Whether a file name matches one of them, in any case ("MAPA.GeoJSON"): what a drop on a window
// opens.
bool isJSONFileName(const QString &name);

// "Archivos JSON (…)" with those patterns, then "Todos los archivos (*)": a file opens by its
// bytes, whatever its name.
QStringList jsonNameFilters();

// A dialog for JSON files. Saving proposes `proposedName` in `folder` (or the documents
// folder when empty) and adds ".json" when the user leaves the extension out; opening picks
// one or more existing files.
QFileDialog *jsonFileDialog(QWidget *parent, const QString &title, QFileDialog::AcceptMode mode,
    const QString &folder, const QString &proposedName = {});

} // namespace corvid

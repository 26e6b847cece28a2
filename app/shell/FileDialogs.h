// The file dialogs of the document host: Qt's own (not the desktop's), so they look and behave
// the same everywhere and speak Spanish through Qt's translations; window-modal when given a
// window, deleted when closed.
#pragma once

#include <QFileDialog>

namespace corvid {

// A dialog for .json files. Saving proposes `proposedName` in `folder` (or the documents
// folder when empty) and adds the extension when the user leaves it out; opening picks one or
// more existing files.
QFileDialog *jsonFileDialog(QWidget *parent, const QString &title, QFileDialog::AcceptMode mode,
    const QString &folder, const QString &proposedName = {});

} // namespace corvid

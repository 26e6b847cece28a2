// RecoveryDialog: "Recuperar documentos", the copies that a Corvid which ended without closing
// its windows left behind: each one's name, original path, time and size, with "Recuperar" and
// "Descartar". Closing it otherwise (Esc, the title bar) decides nothing, and the copies are
// offered again at the next launch.
//
//   auto *dialog = new RecoveryDialog(leftovers.copies());
//   connect(dialog, &RecoveryDialog::answered, this, [](RecoveryDialog::Answer answer) { ... });
//   dialog->open();
#pragma once

#include "platform/RecoveryStore.h"

#include <QDialog>

#include <vector>

class QPushButton;
class QTreeWidget;

namespace corvid {

class RecoveryDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Answer { recover, discard, later };

    explicit RecoveryDialog(const std::vector<RecoveryCopy> &copies, QWidget *parent = nullptr);

    QTreeWidget *list() const { return list_; }
    QPushButton *recoverButton() const { return recover_; }
    QPushButton *discardButton() const { return discard_; }

    // The row texts of one copy: name, original path ("—" for an untitled one), time, size.
    static QStringList rowTexts(const RecoveryInfo &info);

signals:
    // Once, when the dialog closes; it deletes itself after.
    void answered(corvid::RecoveryDialog::Answer answer);

private:
    QTreeWidget *list_ = nullptr;
    QPushButton *recover_ = nullptr;
    QPushButton *discard_ = nullptr;
    Answer answer_ = Answer::later;
};

} // namespace corvid

// DocumentHost: the application's document machinery. One DocumentWindow per document: "Nuevo"
// makes an untitled one, opening reads each file off the GUI thread and shows it in a window
// of its own (a file already open brings its window forward), and a file that cannot be read
// gets one message; one that is not UTF-8 can open as an untitled, modified copy made UTF-8,
// named "nombre (reparado)". It keeps the recent files and the settings window, closes every window
// when quitting (once every one with unsaved work was asked about), and asks the delegate, when the
// last window closes, whether the application quits.
//
// From start() on, every window keeps a recovery copy of its unsaved changes (RecoveryKeeper),
// and the copies a Corvid that died left behind are offered first in "Recuperar documentos":
// each recovered one opens as a modified window bound to its original path (or untitled).
//
//   DocumentHost host(delegate);
//   host.start(files);        // the files named on the command line, or one new document
#pragma once

#include "platform/FileError.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace corvid {

class AppDelegate;
class DocumentWindow;
class RecentFiles;
class RecoveryDialog;
class RecoverySession;
class RecoveryLeftovers;
class SettingsView;

class DocumentHost : public QObject
{
    Q_OBJECT

public:
    explicit DocumentHost(AppDelegate &delegate, QObject *parent = nullptr);
    ~DocumentHost() override;

    // Opens the files in their own windows, or one new document when there are none. If none
    // of them can be read, a new document opens once their messages are dismissed, so that the
    // application is not left running with no window to reach it by. Starts keeping recovery
    // copies, and offers those of a process that died; without files, the new document waits
    // for the answer and opens only if nothing was recovered.
    void start(const QStringList &files);

    DocumentWindow *newDocument();
    // Reads each file and shows it; a file that is open already brings its window forward.
    void openFiles(const QStringList &paths);
    void showOpenDialog(QWidget *parent);
    void showSettings();
    // Asks about the unsaved work of every window, one after the other, and only then closes
    // them all; "Cancelar" at any prompt leaves every window open.
    void quit();

    QList<DocumentWindow *> windows() const { return windows_; }
    // The window of the file `path` names, under that name or another (a link).
    DocumentWindow *windowFor(const QString &path) const;
    RecentFiles &recentFiles() const { return *recent_; }
    QWidget *settingsWindow() const { return settingsWindow_; }
    bool isReading() const { return reading_ > 0; }
    // The offer of recovered documents while it shows.
    RecoveryDialog *recoveryDialog() const;
    // How long a change waits before its recovery copy is written (tests shorten it); for the
    // windows shown after the call.
    void setRecoveryInterval(std::chrono::milliseconds interval) { recoveryInterval_ = interval; }

    // What runs when the delegate says the application quits; QCoreApplication::quit unless a
    // test replaces it.
    void setQuitHandler(std::function<void()> handler) { quitHandler_ = std::move(handler); }

private:
    DocumentWindow *show(DocumentWindow *window);
    // The alert for a file that did not open; for one that is not UTF-8 it offers to open a
    // repaired copy ("Abrir con reemplazos", "Abrir convertido a UTF-8").
    void alertOpenFailure(const QString &path, const FileError &error);
    void openRepaired(const QString &path, FileError::Repair repair);
    void windowGone(DocumentWindow *window);
    void lastWindowCheck();
    void askNext();
    bool offerRecovery();
    void recover(const std::shared_ptr<RecoveryLeftovers> &leftovers);

    AppDelegate &delegate_;
    RecentFiles *recent_ = nullptr;
    QList<DocumentWindow *> windows_;
    QPointer<QWidget> settingsWindow_;
    SettingsView *settingsView_ = nullptr;
    int reading_ = 0;
    bool starting_ = false;
    bool quitting_ = false;
    const DocumentWindow *asking_ = nullptr; // the window whose prompt shows while quitting
    int failureAlerts_ = 0;
    std::function<void()> quitHandler_;
    std::shared_ptr<RecoverySession> recovery_;
    std::chrono::milliseconds recoveryInterval_;
    QPointer<RecoveryDialog> recoveryDialog_;
};

} // namespace corvid

// DocumentHost: the application's document machinery. One DocumentWindow per document: "Nuevo"
// makes an untitled one, opening reads each file off the GUI thread and shows it in a window
// of its own (a file already open brings its window forward), and a file that cannot be read
// gets one message; one that is not UTF-8 can open as an untitled, modified copy made UTF-8,
// named "nombre (reparado)". It keeps the recent files and the settings window, closes every window
// when quitting (each asks about unsaved work), and asks the delegate, when the last window
// closes, whether the application quits.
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

#include <functional>

namespace corvid {

class AppDelegate;
class DocumentWindow;
class RecentFiles;
class SettingsView;

class DocumentHost : public QObject
{
    Q_OBJECT

public:
    explicit DocumentHost(AppDelegate &delegate, QObject *parent = nullptr);
    ~DocumentHost() override;

    // Opens the files in their own windows, or one new document when there are none. If none
    // of them can be read, a new document opens once their messages are dismissed, so that the
    // application is not left running with no window to reach it by.
    void start(const QStringList &files);

    DocumentWindow *newDocument();
    // Reads each file and shows it; a file that is open already brings its window forward.
    void openFiles(const QStringList &paths);
    void showOpenDialog(QWidget *parent);
    void showSettings();
    // Closes every window in turn, each asking about unsaved work; a cancel stops there.
    void quit();

    QList<DocumentWindow *> windows() const { return windows_; }
    DocumentWindow *windowFor(const QString &path) const;
    RecentFiles &recentFiles() const { return *recent_; }
    QWidget *settingsWindow() const { return settingsWindow_; }
    bool isReading() const { return reading_ > 0; }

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
    void closeNext();

    AppDelegate &delegate_;
    RecentFiles *recent_ = nullptr;
    QList<DocumentWindow *> windows_;
    QPointer<QWidget> settingsWindow_;
    SettingsView *settingsView_ = nullptr;
    int reading_ = 0;
    bool starting_ = false;
    bool quitting_ = false;
    int failureAlerts_ = 0;
    std::function<void()> quitHandler_;
};

} // namespace corvid

// AppDelegate: decides whether the application quits when its last window closes.
//
// It quits only once a window that is not a panel has become the active ("main") window since
// launch. Panels are dialogs: the open and save dialogs, message boxes, the go-to-line dialog.
// So a launch that only ever showed a dialog keeps running; closing the last window after any
// document or settings window was active quits.
//
//   AppDelegate delegate;
//   delegate.applicationDidFinishLaunching();   // starts watching window activations
//   if (delegate.applicationShouldTerminateAfterLastWindowClosed()) ...
#pragma once

#include <QObject>

#include <memory>

namespace corvid {

class AppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    bool hasShownWindow() const { return hasShownWindow_; }

    // Registers the observer of window activations on the application; replaces any earlier one.
    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return hasShownWindow_; }

    // A window became the active one. Nothing for a panel; any other window, or none at all,
    // counts as shown. Never goes back.
    void windowBecameMain(QObject *window);
    static bool isPanel(const QObject *window);

private:
    bool hasShownWindow_ = false;
    std::unique_ptr<QObject> windowObserver_;
};

} // namespace corvid

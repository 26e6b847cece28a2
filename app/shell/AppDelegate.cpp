/*
 * Remembers whether a real window has been active since launch. An event filter on the application
 * passes each activated top-level widget to windowBecameMain(), which ignores dialogs and
 * otherwise sets the flag the quit decision reads.
 */
#include "AppDelegate.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace corvid {

namespace {

// Watches every window activation of the application; holds the delegate weakly.
class WindowObserver final : public QObject
{
public:
    explicit WindowObserver(AppDelegate *delegate) : delegate_(delegate) { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate && delegate_) {
            // Widgets inside a window receive this event too; only the window itself is reported.
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->isWindow())
                delegate_->windowBecameMain(widget);
        }
        return false;
    }

private:
    QPointer<AppDelegate> delegate_;
};

} // namespace

AppDelegate::AppDelegate(QObject *parent) : QObject(parent) { }

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    auto observer = std::make_unique<WindowObserver>(this);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(observer.get());
    // Destroying the earlier observer also takes it off the application's filter list, so one
    // activation is not reported twice.
    windowObserver_ = std::move(observer);
}

void AppDelegate::windowBecameMain(QObject *window)
{
    if (isPanel(window))
        return;
    hasShownWindow_ = true;
}

bool AppDelegate::isPanel(const QObject *window)
{
    return qobject_cast<const QDialog *>(window) != nullptr;
}

} // namespace corvid

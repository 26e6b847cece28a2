#include "WindowPlacement.h"

#include "platform/PreferenceStore.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace corvid {

QString placementKey(const QScreen &screen)
{
    // Screen names ("eDP-1", "HDMI-A-2") may hold anything the driver says; the store's keys
    // take letters, digits and a few marks only ("/" would open a group).
    QString name = screen.name();
    for (QChar &c : name)
        if (!c.isLetterOrNumber() && c != u'-' && c != u'_')
            c = u'_';
    const QSize size = screen.size();
    return QStringLiteral("windowGeometry/%1_%2x%3").arg(name).arg(size.width()).arg(size.height());
}

QScreen *screenForNewWindow()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

void rememberPlacement(const QWidget &window)
{
    if (const QScreen *screen = window.screen())
        preferenceStore().setString(
            placementKey(*screen), QString::fromLatin1(window.saveGeometry().toBase64()));
}

bool restorePlacement(QWidget &window, QScreen *screen, bool withPosition)
{
    if (!screen)
        return false;
    const std::optional<QString> stored = preferenceStore().string(placementKey(*screen));
    if (!stored)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    // Read first into a window never shown: Qt takes a truncated record for an empty rectangle.
    QWidget probe;
    if (!probe.restoreGeometry(*decoded) || probe.width() < 100 || probe.height() < 100)
        return false;
    if (withPosition)
        return window.restoreGeometry(*decoded);
    // The size (and whether maximized) alone.
    window.resize(probe.size());
    if (probe.windowState() & Qt::WindowMaximized)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
}

} // namespace corvid

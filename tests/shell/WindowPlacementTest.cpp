// Window placement: a window closed on a screen gives the next window its size and position
// there; a stored placement of another screen does not apply; windows opened beside one keep
// only its size; and what cannot be restored leaves the default size.
#include "shell/WindowPlacement.h"

#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/DocumentWindow.h"

#include <QScreen>
#include <QStandardPaths>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;

namespace {

// The host refers to the delegate, so it is declared after it and destroyed before it; the
// preferences, declared first, outlast both.
struct Host
{
    Host()
    {
        // Quitting does nothing here, so closing the last window leaves the test running.
        host.setQuitHandler([] {});
    }
    // The newest window is taken to be the last in the host's list; null when the list is empty.
    DocumentWindow *newWindow()
    {
        host.newDocument();
        return host.windows().isEmpty() ? nullptr : host.windows().back();
    }
    ScopedPreferences preferences;
    AppDelegate delegate;
    DocumentHost host {delegate};
};

void closeWindow(DocumentWindow *window)
{
    // Becomes null once the window is destroyed, which may come after close() returns. The
    // caller's pointer must not be used after this.
    QPointer<DocumentWindow> gone(window);
    window->close();
    QTRY_VERIFY(!gone);
}

} // namespace

class WindowPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    // Keeps the standard folders apart from the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void theNextWindowOpensWhereTheLastClosed();
    void eachScreenKeepsItsOwn();
    void unreadablePlacementsLeaveTheDefault_data();
    void unreadablePlacementsLeaveTheDefault();
};

void WindowPlacementTest::theNextWindowOpensWhereTheLastClosed()
{
    Host app;
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // The rectangle must fit on the screen, or a window kept within the screen could not take it
    // exactly.
    QVERIFY(screen->availableGeometry().contains(QRect(QPoint(30, 20), QSize(620, 560))));
    DocumentWindow *window = app.newWindow();
    QVERIFY(window);
    QCOMPARE(window->size(), DocumentWindow::defaultSize);
    const QRect placed(QPoint(30, 20), QSize(620, 560));
    window->setGeometry(placed);
    // The window system may apply a geometry later, so it is awaited before closing stores it.
    QTRY_COMPARE(window->geometry(), placed);
    closeWindow(window);
    QVERIFY(app.preferences.store.string(placementKey(*screen)).has_value());

    DocumentWindow *next = app.newWindow();
    QVERIFY(next);
    // No other window is open, so both size and position come back.
    QTRY_COMPARE(next->geometry(), placed);
    // Beside it, a window of the same size that the window manager places.
    DocumentWindow *beside = app.newWindow();
    QVERIFY(beside);
    QCOMPARE(beside->size(), placed.size());
    // Unset, this says that no position was asked for.
    QVERIFY(!beside->testAttribute(Qt::WA_Moved));
}

void WindowPlacementTest::eachScreenKeepsItsOwn()
{
    Host app;
    QScreen *screen = QGuiApplication::primaryScreen();
    const QString key = placementKey(*screen);
    QVERIFY(key.startsWith(QStringLiteral("windowGeometry/")));
    // On a 1920 by 1080 screen the key ends in "_1920x1080".
    QVERIFY(key.endsWith(
        QStringLiteral("_%1x%2").arg(screen->size().width()).arg(screen->size().height())));
    // The only slash is the prefix's, so the screen's part adds none.
    QCOMPARE(key.count(u'/'), 1);

    // Another screen's placement, as another window would have left it.
    QWidget elsewhere;
    elsewhere.setGeometry(QRect(QPoint(10, 10), QSize(300, 200)));
    // A geometry that could be restored, so the key alone keeps it out: if applied, the window
    // would be 300 by 200.
    app.preferences.store.setString(QStringLiteral("windowGeometry/HDMI-2_3840x2160"),
        QString::fromLatin1(elsewhere.saveGeometry().toBase64()));
    DocumentWindow *window = app.newWindow();
    QVERIFY(window);
    QCOMPARE(window->size(), DocumentWindow::defaultSize);
}

void WindowPlacementTest::unreadablePlacementsLeaveTheDefault_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty") << "";
    QTest::newRow("not Base64") << "¿?¡!";
    // This decodes without error, so the bytes themselves have to be refused.
    QTest::newRow("not a geometry") << QString::fromLatin1(QByteArray("corvid").toBase64());
    QTest::newRow("cut short") << QString::fromLatin1(QByteArray("\x01\xD9\xD0\xCB").toBase64());
}

void WindowPlacementTest::unreadablePlacementsLeaveTheDefault()
{
    QFETCH(QString, stored);
    Host app;
    // Stored under this screen's own key before the window opens, so that it is the entry looked
    // up.
    app.preferences.store.setString(placementKey(*QGuiApplication::primaryScreen()), stored);
    DocumentWindow *window = app.newWindow();
    QVERIFY(window);
    QCOMPARE(window->size(), DocumentWindow::defaultSize);
}

QTEST_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"

// The quit rule: the application quits when its last window closes only once a window that is
// not a panel (a dialog) has been active; and the host asks the delegate at that moment.

#include "shell/AppDelegate.h"

#include "shell/DocumentHost.h"
#include "shell/DocumentWindow.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;

namespace {

// A launched delegate and its document host, counting the quits instead of quitting.
struct Launched
{
    Launched()
    {
        delegate.applicationDidFinishLaunching();
        host.setQuitHandler([this] { ++quits; });
    }

    AppDelegate delegate;
    DocumentHost host {delegate};
    int quits = 0;
};

} // namespace

class AppDelegateTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void onlyAPanelKeepsTheApplicationRunning();
    void aWindowOrNoObjectCountsOnceAndForAll();
    void closingTheLastDocumentWindowQuits();
    void theSettingsWindowKeepsTheApplicationRunning();
    void destroyedDelegateIsNotCalled();
    void anUnreadableFileAtLaunchShowsItsMessage();
};

void AppDelegateTest::onlyAPanelKeepsTheApplicationRunning()
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QFileDialog dialog(nullptr, QStringLiteral("Abrir…"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.reject();
    QVERIFY(!delegate.hasShownWindow());
    QVERIFY(!delegate.applicationShouldTerminateAfterLastWindowClosed());
}

void AppDelegateTest::aWindowOrNoObjectCountsOnceAndForAll()
{
    {
        AppDelegate delegate;
        delegate.windowBecameMain(nullptr); // no object with the activation: still a window
        QVERIFY(delegate.applicationShouldTerminateAfterLastWindowClosed());
    }
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QMainWindow window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(delegate.hasShownWindow());
    // Panels afterwards do not take it back.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("m"));
    box.show();
    box.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.close();
    window.close();
    QVERIFY(delegate.applicationShouldTerminateAfterLastWindowClosed());
}

void AppDelegateTest::closingTheLastDocumentWindowQuits()
{
    Launched app;
    DocumentHost &host = app.host;
    const int &quits = app.quits;
    host.start({});
    QCOMPARE(host.windows().size(), 1);
    DocumentWindow *first = host.windows().front();
    QVERIFY(QTest::qWaitForWindowActive(first));
    DocumentWindow *second = host.newDocument();
    second->close();
    QTRY_COMPARE(host.windows().size(), 1);
    QCOMPARE(quits, 0);
    first->close();
    QTRY_COMPARE(quits, 1);
}

void AppDelegateTest::theSettingsWindowKeepsTheApplicationRunning()
{
    Launched app;
    DocumentHost &host = app.host;
    const int &quits = app.quits;
    DocumentWindow *window = host.newDocument();
    QVERIFY(QTest::qWaitForWindowActive(window));
    host.showSettings();
    window->close();
    QTRY_VERIFY(host.windows().isEmpty());
    QTest::qWait(20);
    QCOMPARE(quits, 0);
    host.settingsWindow()->close();
    QTRY_COMPARE(quits, 1);
}

void AppDelegateTest::destroyedDelegateIsNotCalled()
{
    auto delegate = std::make_unique<AppDelegate>();
    delegate->applicationDidFinishLaunching();
    delegate.reset(); // its observer goes with it
    QMainWindow window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// The message is the only report of a failed open: shown while no window exists for the file,
// and once it is dismissed a new document opens, so the application keeps a window.
void AppDelegateTest::anUnreadableFileAtLaunchShowsItsMessage()
{
    Launched app;
    DocumentHost &host = app.host;
    const int &quits = app.quits;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    host.start({folder.filePath(QStringLiteral("falta.json"))});

    auto *box = waitForModal<QMessageBox>();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("No se pudo abrir"));
    QCOMPARE(box->text(), box->windowTitle());
    QVERIFY2(box->informativeText().contains(QStringLiteral("falta.json")),
        qPrintable(box->informativeText()));
    QVERIFY(host.windows().isEmpty());
    QVERIFY(clickButton(box, QStringLiteral("Aceptar")));
    QTRY_COMPARE(host.windows().size(), 1);
    QCOMPARE(quits, 0);
    DocumentWindow *window = host.windows().front();
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->close();
    QTRY_COMPARE(quits, 1);
}

QTEST_MAIN(AppDelegateTest)
#include "AppDelegateTest.moc"

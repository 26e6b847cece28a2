// Zoom from the keyboard: Ctrl++ (and Ctrl+=), Ctrl+- and Ctrl+0 resize the document area in
// tree and text mode alike, in every window at once, and the level is kept for the next window.
#include "document/Zoom.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/DocumentWindow.h"
#include "text/TextStyle.h"
#include "tree/TreeView.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;

namespace {

// The point size of what the document area draws its text in.
qreal areaPointSize(DocumentWindow *window)
{
    EditorView &view = window->editorView();
    if (JSONTextView *text = textEdit(view))
        return text->textFont().pointSizeF();
    auto *tree = qobject_cast<TreeView *>(view.documentArea());
    return tree ? tree->font().pointSizeF() : -1;
}

void press(DocumentWindow *window, Qt::Key key)
{
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, key,
        Qt::ControlModifier);
}

} // namespace

class WindowZoomTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void keysZoomBothModesAndAreRemembered();
};

void WindowZoomTest::keysZoomBothModesAndAreRemembered()
{
    QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("uno.json"));
    const QString second = folder.filePath(QStringLiteral("dos.json"));
    writeFile(first, "{\"a\": [1, 2]}");
    writeFile(second, "[true]");
    ScopedPreferences preferences;
    AppDelegate delegate;
    DocumentHost host {delegate};
    host.setQuitHandler([] {});
    host.openFiles({first});
    QTRY_VERIFY(host.windowFor(first));
    DocumentWindow *window = host.windowFor(first);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_COMPARE(QApplication::focusWidget(), window->editorView().documentArea());

    const qreal tree = areaPointSize(window);
    QVERIFY(tree > 0);
    const struct
    {
        Qt::Key key;
        int percent;
    } treeSteps[] {{Qt::Key_Plus, 110}, {Qt::Key_Equal, 125}, {Qt::Key_Minus, 110},
        {Qt::Key_0, 100}, {Qt::Key_Minus, 90}};
    for (const auto &[key, percent] : treeSteps) {
        press(window, key);
        QCOMPARE(Zoom::stored(), percent);
        QCOMPARE(areaPointSize(window), tree * percent / 100);
    }

    // Text mode opens at the level reached, and answers the same keys.
    toText(window);
    QTRY_COMPARE(QApplication::focusWidget(), window->editorView().documentArea());
    const qreal text = textFont().pointSizeF();
    QCOMPARE(areaPointSize(window), text * 90 / 100);
    press(window, Qt::Key_0);
    QCOMPARE(areaPointSize(window), text);
    press(window, Qt::Key_Plus);
    press(window, Qt::Key_Plus);
    QCOMPARE(Zoom::stored(), 125);
    QCOMPARE(areaPointSize(window), text * 125 / 100);
    QCOMPARE(preferences.store.string(QStringLiteral("zoom")),
        std::optional<QString>(QStringLiteral("125")));

    // A window opened later starts at it; a step in either window moves both.
    host.openFiles({second});
    QTRY_VERIFY(host.windowFor(second));
    DocumentWindow *later = host.windowFor(second);
    QCOMPARE(areaPointSize(later), tree * 125 / 100);
    press(window, Qt::Key_Minus);
    QCOMPARE(areaPointSize(later), tree * 110 / 100);
    QCOMPARE(areaPointSize(window), text * 110 / 100);
}

QTEST_MAIN(WindowZoomTest)
#include "WindowZoomTest.moc"

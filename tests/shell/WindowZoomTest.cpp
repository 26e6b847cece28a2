// Zoom from the keyboard: Ctrl++ (and Ctrl+=), Ctrl+- and Ctrl+0 resize the document area in
// tree and text mode alike, in every window at once, and the level is kept for the next window.
#include "document/Zoom.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/DocumentWindow.h"
#include "text/TextStyle.h"
#include "tree/TreeView.h"

#include <QAbstractScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>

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

// A turn of the wheel over the document area, in eighths of a degree (120 a notch).
void turnWheel(DocumentWindow *window, int delta, Qt::KeyboardModifiers modifiers)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(window->editorView().documentArea());
    QVERIFY(area);
    const QPointF at = area->viewport()->rect().center();
    QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
        Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &wheel);
}

struct Host
{
    Host()
    {
        host.setQuitHandler([] {});
    }
    // Writes the file into a folder of its own, opens it and waits for its window.
    DocumentWindow *open(const QString &name, const std::string &bytes)
    {
        const QString path = folder.filePath(name);
        writeFile(path, bytes);
        host.openFiles({path});
        return QTest::qWaitFor([&] { return host.windowFor(path) != nullptr; })
            ? host.windowFor(path)
            : nullptr;
    }
    QTemporaryDir folder;
    ScopedPreferences preferences;
    AppDelegate delegate;
    DocumentHost host {delegate};
};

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
    void controlAndTheWheelZoom();
};

void WindowZoomTest::keysZoomBothModesAndAreRemembered()
{
    Host app;
    DocumentWindow *window = app.open(QStringLiteral("uno.json"), "{\"a\": [1, 2]}");
    QVERIFY(window);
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
    QCOMPARE(app.preferences.store.string(QStringLiteral("zoom")),
        std::optional<QString>(QStringLiteral("125")));

    // A window opened later starts at it; a step in either window moves both.
    DocumentWindow *later = app.open(QStringLiteral("dos.json"), "[true]");
    QVERIFY(later);
    QCOMPARE(areaPointSize(later), tree * 125 / 100);
    press(window, Qt::Key_Minus);
    QCOMPARE(areaPointSize(later), tree * 110 / 100);
    QCOMPARE(areaPointSize(window), text * 110 / 100);
}

void WindowZoomTest::controlAndTheWheelZoom()
{
    Host app;
    DocumentWindow *window = app.open(QStringLiteral("rueda.json"), "{\"a\": [1, 2]}");
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    for (const bool textMode : {false, true}) {
        if (textMode)
            toText(window);
        Zoom::store(app.preferences.store, Zoom::normal);
        turnWheel(window, 120, Qt::ControlModifier);
        QCOMPARE(Zoom::stored(), 110);
        turnWheel(window, -240, Qt::ControlModifier); // two notches at once
        QCOMPARE(Zoom::stored(), 90);
        for (int i = 0; i < 3; ++i) // a touchpad's small turns: no step yet
            turnWheel(window, -30, Qt::ControlModifier);
        QCOMPARE(Zoom::stored(), 90);
        turnWheel(window, -30, Qt::ControlModifier);
        QCOMPARE(Zoom::stored(), 80);
        turnWheel(window, 120, Qt::NoModifier); // a scroll, not a zoom
        QCOMPARE(Zoom::stored(), 80);
        if (textMode)
            QCOMPARE(areaPointSize(window), textFont().pointSizeF() * 80 / 100);
    }
}

QTEST_MAIN(WindowZoomTest)
#include "WindowZoomTest.moc"

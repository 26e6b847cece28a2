// A document's window: title and modified mark, the exact bytes a save writes, the prompt
// before unsaved work is closed or quit, and changes of the file on disk.

#include "shell/DocumentWindow.h"

#include "document/JSONDocument.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/EditorModel.h"
#include "shell/EditorView.h"
#include "text/TextFindBar.h"
#include "tree/TreeEditor.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUndoStack>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;

namespace {

struct Host
{
    Host()
    {
        host.setQuitHandler([this] { ++quits; });
    }

    DocumentWindow *open(const QString &path)
    {
        host.openFiles({path});
        if (!QTest::qWaitFor([&] { return host.windowFor(path) != nullptr; }))
            return nullptr;
        return host.windowFor(path);
    }

    ScopedPreferences preferences;
    AppDelegate delegate;
    DocumentHost host {delegate};
    int quits = 0;
};

} // namespace

class DocumentWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QVERIFY(folder.isValid()); }
    void titleAndModifiedMark();
    void saveWritesTheExactBytes_data();
    void saveWritesTheExactBytes();
    void closePromptOnUnsavedWork_data();
    void closePromptOnUnsavedWork();
    void quittingAsksForEachWindow();
    void changesOnDisk();
    void keysGoToTheDocumentArea();

private:
    QTemporaryDir folder;
};

void DocumentWindowTest::titleAndModifiedMark()
{
    Host host;
    const QString path = folder.filePath(QStringLiteral("datos.json"));
    writeFile(path, "{\"a\": 1}");
    DocumentWindow *window = host.open(path);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("datos.json[*]"));
    QCOMPARE(window->size(), DocumentWindow::defaultSize);
    QVERIFY(!window->isModified());

    // A tree edit, its undo and its redo each mark the document.
    TreeEditor &tree = window->editorView().model().tree();
    QTRY_VERIFY(!tree.outline().rows().empty()); // the tree view loads it once shown
    tree.setSelection(tree.outline().rows()[0].id);
    tree.insert(true);
    QVERIFY(window->isModified());
    QVERIFY(saved(window));
    QVERIFY(!window->isModified());
    QCOMPARE(window->undoAction()->text(), QStringLiteral("Deshacer Insertar"));
    window->undoAction()->trigger();
    QVERIFY(window->isModified());
    QVERIFY(saved(window));
    window->redoAction()->trigger();
    QVERIFY(window->isModified());
    QVERIFY(saved(window));

    // A mode switch empties the history without marking; typing and a reformat mark.
    QVERIFY(!window->findAction()->isEnabled());
    toText(window);
    QVERIFY(window->findAction()->isEnabled());
    window->findAction()->trigger();
    QVERIFY(textEdit(window->editorView())->findBar());
    QVERIFY(!textEdit(window->editorView())->findBar()->isHidden());
    QCOMPARE(window->undoStack().count(), 0);
    QVERIFY(!window->isModified());
    typeAtEnd(window, QStringLiteral(" "));
    QVERIFY(window->isModified());
    QVERIFY(saved(window));
    window->editorView().model().reformat(jsoncore::JSONStyle::compact());
    QTRY_VERIFY(window->isModified());
    QCOMPARE(window->undoAction()->text(), QStringLiteral("Deshacer Formato"));

    DocumentWindow *untitled = host.host.newDocument();
    QCOMPARE(untitled->windowTitle(), QStringLiteral("Sin título[*]"));
}

void DocumentWindowTest::saveWritesTheExactBytes_data()
{
    QTest::addColumn<std::string>("file");
    QTest::addColumn<QString>("typed"); // in text mode; empty: switch to text and back only
    QTest::addColumn<std::string>("expected");
    const std::string odd = "{ \"b\" :1,\r\n\t\"a\":[ ] }";
    QTest::newRow("unchanged, through both modes") << odd << QString() << odd;
    QTest::newRow("typed text, even invalid") << odd << QStringLiteral(",") << odd + ",";
    const std::string marked = "\xEF\xBB\xBF[1,\r\n2]";
    QTest::newRow("byte order mark and CRLF kept") << marked << QStringLiteral(" ") << marked + " ";
}

void DocumentWindowTest::saveWritesTheExactBytes()
{
    QFETCH(std::string, file);
    QFETCH(QString, typed);
    QFETCH(std::string, expected);
    Host host;
    const QString path = folder.filePath(QStringLiteral("bytes.json"));
    writeFile(path, file);
    DocumentWindow *window = host.open(path);
    QVERIFY(window);
    toText(window);
    if (typed.isEmpty()) {
        window->editorView().model().setMode(EditorMode::tree);
        QTRY_COMPARE(window->document().mode(), EditorMode::tree);
    } else {
        typeAtEnd(window, typed);
    }
    QVERIFY(saved(window));
    QCOMPARE(readFile(path), expected);
}

void DocumentWindowTest::closePromptOnUnsavedWork_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<std::string>("onDisk");
    QTest::newRow("cancel") << QStringLiteral("Cancelar") << false << std::string("[1]");
    QTest::newRow("don't save") << QStringLiteral("No guardar") << true << std::string("[1]");
    QTest::newRow("save") << QStringLiteral("Guardar") << true << std::string("[1]2");
}

void DocumentWindowTest::closePromptOnUnsavedWork()
{
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    QFETCH(std::string, onDisk);
    Host host;
    const QString path = folder.filePath(QStringLiteral("notas.json"));
    writeFile(path, "[1]");
    QPointer<DocumentWindow> window = host.open(path);
    QVERIFY(window);
    toText(window);
    typeAtEnd(window, QStringLiteral("2"));
    window->close();
    auto *prompt = waitForModal<QMessageBox>();
    QVERIFY(prompt);
    QCOMPARE(prompt->text(), QStringLiteral("¿Guardar los cambios de «notas.json»?"));
    QCOMPARE(buttonTexts(prompt), (QStringList {"Cancelar", "Guardar", "No guardar"}));
    QVERIFY(clickButton(prompt, answer));
    if (closes)
        QTRY_VERIFY(window.isNull());
    else
        QVERIFY(window->isVisible() && window->isModified());
    QCOMPARE(readFile(path), onDisk);
}

void DocumentWindowTest::quittingAsksForEachWindow()
{
    Host host;
    host.delegate.windowBecameMain(nullptr);
    DocumentWindow *first = host.host.newDocument();
    DocumentWindow *second = host.host.newDocument();
    for (DocumentWindow *window : {first, second})
        window->editorView().model().reformat(jsoncore::JSONStyle::compact());
    QTRY_VERIFY(first->isModified() && second->isModified());

    host.host.quit();
    QVERIFY(clickButton(waitForModal<QMessageBox>(), QStringLiteral("No guardar")));
    QTRY_COMPARE(host.host.windows().size(), 1);
    QVERIFY(clickButton(waitForModal<QMessageBox>(), QStringLiteral("Cancelar")));
    QTest::qWait(20);
    QCOMPARE(host.host.windows().size(), 1);
    QCOMPARE(host.quits, 0);

    host.host.quit();
    QVERIFY(clickButton(waitForModal<QMessageBox>(), QStringLiteral("No guardar")));
    QTRY_COMPARE(host.quits, 1);
}

void DocumentWindowTest::changesOnDisk()
{
    Host host;
    const QString path = folder.filePath(QStringLiteral("vigilado.json"));
    writeFile(path, "[1]");
    DocumentWindow *window = host.open(path);
    QVERIFY(window);

    // Unmodified: reloads.
    writeFile(path, "[1, 2]");
    QTRY_COMPARE(window->document().currentText(), std::string("[1, 2]"));
    QVERIFY(!window->isModified());

    // Modified: asks first; kept, the save asks again before replacing the file.
    toText(window);
    typeAtEnd(window, QStringLiteral(" "));
    writeFile(path, "[3]");
    auto *question = waitForModal<QMessageBox>();
    QVERIFY(question);
    QVERIFY(question->text().contains(QStringLiteral("ha cambiado en el disco")));
    QVERIFY(clickButton(question, QStringLiteral("Mantener mis cambios")));
    QCOMPARE(window->document().currentText(), std::string("[1, 2] "));
    bool done = false, ok = true;
    window->save([&](bool result) {
        done = true;
        ok = result;
    });
    QVERIFY(clickButton(waitForModal<QMessageBox>(), QStringLiteral("Cancelar")));
    QTRY_VERIFY(done);
    QVERIFY(!ok);
    QCOMPARE(readFile(path), std::string("[3]"));
}

void DocumentWindowTest::keysGoToTheDocumentArea()
{
    Host host;
    const QString path = folder.filePath(QStringLiteral("teclas.json"));
    writeFile(path, "{\"a\": [1, 2]}");
    DocumentWindow *window = host.open(path);
    QVERIFY(window);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_COMPARE(QApplication::focusWidget(), window->editorView().documentArea());
    // On the toolbar's mode picker an arrow key would switch the mode.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(window->editorView().document().mode(), EditorMode::tree);
}

QTEST_MAIN(DocumentWindowTest)
#include "DocumentWindowTest.moc"

// Running out of memory in a window's commands: wherever a command's worker fails to allocate,
// the process lives on, the command says "No hay memoria suficiente…" (a save, that it could
// not save) or completes, a command that says so leaves its document's bytes as they were, and
// the other window keeps its unsaved edit. The failures are injected (see AllocationFaults.h):
// the n-th large allocation off the GUI thread throws, for each n the command makes.

#include "AllocationFaults.h"
#include "document/JSONDocument.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorModel.h"
#include "text/TextFindBar.h"
#include "tree/TreeEditor.h"

#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

#include <string>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;

namespace {

const QString outOfMemory
    = QStringLiteral("No hay memoria suficiente para completar la operación.");

// Over the size whose text view is built on a worker, with enough values and lines for the
// tree's tables and the text's line index to be large too.
std::string fileOfNumbers()
{
    std::string text = "{\"n\": [";
    for (int i = 0; i < 200'000; ++i) {
        text += i > 0 ? ",\n    " : "\n    ";
        text += std::to_string(i % 1000);
    }
    return text + "\n  ],\n  \"k\": {\"a\": true}\n}\n";
}

// What a command changes: its bytes as a save would write them.
std::string bytesOf(const JSONDocument &document)
{
    return document.mode() == EditorMode::text ? document.currentText() : document.content().data();
}

// Two windows: an untitled one with an unsaved edit, and the file's, made ready for `command`.
struct Session
{
    Session(const QString &path, const QString &command)
    {
        host.setQuitHandler([] {});
        other = host.newDocument();
        other->editorView().model().reformat(jsoncore::JSONStyle::compact());
        host.openFiles({path});
        QVERIFY(QTest::qWaitFor([&] { return host.windowFor(path) && other->isModified(); }));
        window = host.windowFor(path);
        EditorModel &model = window->editorView().model();
        const bool tree = command == QLatin1String("beautify, tree")
            || command == QLatin1String("expand") || command == QLatin1String("text");
        if (!tree) {
            model.setMode(EditorMode::text);
            QVERIFY(QTest::qWaitFor([&] { return textView() && !textView()->isLoading(); }));
        }
        if (command == QLatin1String("text")) {
            TreeEditor &tree = model.tree();
            QVERIFY(QTest::qWaitFor([&] { return !tree.outline().rows().empty(); }));
            tree.setSelection(tree.outline().rows()[0].id);
            tree.insert(true);
        }
        if (command == QLatin1String("tree") || command == QLatin1String("save")) {
            JSONTextView *view = textView();
            view->setSelection(view->text().size(), view->text().size());
            typeText(view, QStringLiteral(" "));
        }
        if (command == QLatin1String("find")) {
            window->findAction()->trigger();
            QVERIFY(textView()->findBar());
        }
        if (command == QLatin1String("expand")) {
            // The outline first: its reload, still pending, would stop the expansion.
            QVERIFY(QTest::qWaitFor([&] { return !model.tree().outline().rows().empty(); }));
            model.tree().setBackgroundExpansionNodes(1);
        }
        QVERIFY(QTest::qWaitFor([&] { return !model.isBusy(); }));
        before = bytesOf(window->document());
        mode = window->document().mode();
        steps = window->undoStack().count();
        rows = model.tree().outline().rows().size();
        ready = true;
    }

    JSONTextView *textView() const { return textEdit(window->editorView()); }

    // Runs the command and waits for it to end.
    bool run(const QString &command)
    {
        EditorView &view = window->editorView();
        bool done = true;
        if (command.startsWith(QLatin1String("beautify")))
            view.beautifyButton()->click();
        else if (command == QLatin1String("text"))
            view.modeButton(EditorMode::text)->click();
        else if (command == QLatin1String("tree"))
            view.modeButton(EditorMode::tree)->click();
        else if (command == QLatin1String("save"))
            done = false, window->save([this, &done](bool) {
                if (!answered)
                    done = true;
            });
        else if (command == QLatin1String("find"))
            textView()->findBar()->searchField()->setText(QStringLiteral("7"));
        else if (command == QLatin1String("expand"))
            view.model().tree().expandAll(true);
        // A failed save waits for its alert's answer ("Guardar como…" may go on with it).
        const bool ended = QTest::qWaitFor([&] {
            const TextFindBar *bar = textView() ? textView()->findBar() : nullptr;
            return (done || QApplication::activeModalWidget()) && !view.model().isBusy()
                && !view.model().tree().isExpandingAll() && !(bar && bar->isSearching())
                && (!textView() || !textView()->isLoading());
        });
        // A save's answer may come after this returns, when its alert is dismissed.
        answered = true;
        return ended;
    }

    // Whether the command did what it does.
    bool completed(const QString &command) const
    {
        if (command.startsWith(QLatin1String("beautify")))
            return window->undoStack().count() > steps;
        if (command == QLatin1String("save"))
            return !window->isModified();
        if (command == QLatin1String("expand"))
            return window->editorView().model().tree().outline().rows().size() > rows;
        if (command == QLatin1String("find"))
            return textView()->findBar()->matchCount() > 0;
        return window->document().mode() != mode;
    }

    bool otherKeepsItsWork() const
    {
        return host.windows().size() == 2 && other->isModified()
            && other->document().currentText() == "{}";
    }

    AppDelegate delegate;
    DocumentHost host {delegate};
    DocumentWindow *other = nullptr;
    DocumentWindow *window = nullptr;
    std::string before;
    EditorMode mode = EditorMode::tree;
    int steps = 0;
    std::size_t rows = 0;
    bool ready = false;
    bool answered = false;
};

} // namespace

class DocumentWindowMemoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        faults::setGuiThread();
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(folder.isValid());
        path = folder.filePath(QStringLiteral("numeros.json"));
        writeFile(path, fileOfNumbers());
    }
    void cleanup() { faults::disarm(); }
    void everyFailedAllocationIsReported_data();
    void everyFailedAllocationIsReported();

private:
    QTemporaryDir folder;
    QString path;
};

void DocumentWindowMemoryTest::everyFailedAllocationIsReported_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Embellecer in tree mode") << QStringLiteral("beautify, tree");
    QTest::newRow("Embellecer in text mode") << QStringLiteral("beautify, text");
    QTest::newRow("an edited tree to text") << QStringLiteral("text");
    QTest::newRow("typed text to a tree") << QStringLiteral("tree");
    QTest::newRow("Guardar typed text") << QStringLiteral("save");
    QTest::newRow("Buscar") << QStringLiteral("find");
    QTest::newRow("expanding everything") << QStringLiteral("expand");
}

void DocumentWindowMemoryTest::everyFailedAllocationIsReported()
{
    QFETCH(QString, command);
    long allocations = 0;
    {
        Session counting(path, command);
        QVERIFY(counting.ready);
        faults::arm(-1);
        QVERIFY(counting.run(command));
        faults::disarm();
        allocations = faults::largeAllocations();
        QVERIFY2(allocations > 0, "the command allocates nothing large off the GUI thread");
    }
    const std::string onDisk = readFile(path);
    for (long failAt = 0; failAt < allocations; ++failAt) {
        const QByteArray row = "failing allocation " + QByteArray::number(failAt);
        Session session(path, command);
        QVERIFY2(session.ready, row);
        faults::arm(failAt);
        QVERIFY2(session.run(command), row);
        faults::disarm();
        auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY2(session.otherKeepsItsWork(), row);
        QVERIFY2(session.completed(command) || alert || command == QLatin1String("find"), row);
        const JSONDocument &document = session.window->document();
        if (command == QLatin1String("find")) {
            const TextFindBar *bar = session.textView()->findBar();
            QVERIFY2(bar->countText() == outOfMemory || session.completed(command), row);
        } else if (alert && command == QLatin1String("save")) {
            QCOMPARE(alert->informativeText(),
                QStringLiteral(
                    "No hay memoria suficiente para guardar «\u2068numeros.json\u2069»."));
            QVERIFY2(session.window->isModified(), row);
        } else if (alert) {
            QCOMPARE(alert->informativeText(), outOfMemory);
            QVERIFY2(bytesOf(document) == session.before, row);
        }
        QVERIFY2(readFile(path) == onDisk || command == QLatin1String("save"), row);
        if (alert)
            QVERIFY2(clickButton(alert, QStringLiteral("Aceptar")), row);
    }
}

QTEST_MAIN(DocumentWindowMemoryTest)
#include "DocumentWindowMemoryTest.moc"

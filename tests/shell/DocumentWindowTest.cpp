// A document's window: title and modified mark, the exact bytes a save writes, the prompt
// before unsaved work is closed or quit, changes of the file on disk, and a failed save.

#include "shell/DocumentWindow.h"

#include "document/JSONDocument.h"
#include "document/SchemaSource.h"
#include "platform/LongTask.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/EditorModel.h"
#include "shell/EditorView.h"
#include "shell/JSONCommands.h"
#include "shell/StatusBar.h"
#include "text/TextFindBar.h"
#include "tree/GoToPathDialog.h"
#include "tree/TreeEditor.h"
#include "tree/TreeFindBar.h"
#include "tree/TreeQueryBar.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUndoStack>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "../document/DocumentTestSupport.h"
#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;

namespace {

// Drives whole document windows through their actions, keys and dialogs, then compares window
// state, undo history and the bytes on disk. Host owns the objects behind a window, counts quits
// instead of quitting, and its open methods return a window only once it exists, or null after a
// timeout. Loading, mode switches, reformats and saves finish later, so tests wait for a state or
// a callback before they compare. The helpers around it imitate another program's writes and a
// folder that refuses them.
struct Host
{
    Host()
    {
        // Counting lets a test tell a quit that happened once from one that was cancelled or
        // repeated, while the process goes on.
        host.setQuitHandler([this] { ++quits; });
    }

    // openFiles returns before the window is there, so this runs the event loop until the host
    // knows one for the path. Callers must check for null, which means the wait timed out.
    DocumentWindow *open(const QString &path)
    {
        host.openFiles({path});
        if (!QTest::qWaitFor([&] { return host.windowFor(path) != nullptr; }))
            return nullptr;
        return host.windowFor(path);
    }

    // Writes the file, then opens it.
    DocumentWindow *open(const QString &path, const std::string &bytes)
    {
        writeFile(path, bytes);
        return open(path);
    }

    // Opens it and waits until its window is the active one, for real key events.
    DocumentWindow *openActive(const QString &path, const std::string &bytes)
    {
        DocumentWindow *window = open(path, bytes);
        if (!window)
            return nullptr;
        window->activateWindow();
        return QTest::qWaitForWindowActive(window) ? window : nullptr;
    }

    // A window of {"a": [1, 2]}, active, its document area focused; none if that fails.
    DocumentWindow *openFocused(const QString &path)
    {
        DocumentWindow *window = open(path, "{\"a\": [1, 2]}");
        if (!window)
            return nullptr;
        window->activateWindow();
        // An active window may not have handed the focus on yet; keys sent before that would go to
        // another widget.
        if (!QTest::qWaitForWindowActive(window) || !QTest::qWaitFor([&] {
                return QApplication::focusWidget() == window->editorView().documentArea();
            }))
            return nullptr;
        return window;
    }

    // The host is built from the delegate and destroyed before it, so this order of members
    // matters.
    ScopedPreferences preferences;
    AppDelegate delegate;
    DocumentHost host {delegate};
    int quits = 0;
};

// Another program writes the file; a sly one keeps its size and puts its times back.
void changeOnDisk(const QString &path, const std::string &bytes, bool timesPutBack)
{
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    // File times come from a coarse clock: the change falls on a later tick than the last one.
    auto ticked = [&] {
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // Pairs compare seconds first and nanoseconds only on a tie: a change at (100, 900) is
        // followed by (101, 0), which counts as later. Without the wait, a rewrite within the same
        // tick could leave every file time as it was, and nothing would tell the versions apart.
        return std::pair(now.tv_sec, now.tv_nsec)
            > std::pair(before.st_ctim.tv_sec, before.st_ctim.tv_nsec);
    };
    QVERIFY(QTest::qWaitFor(ticked));
    writeFile(path, bytes);
    if (!timesPutBack)
        return;
    // The sly case makes sense only if the size is kept: "[2]" replaces "[1]", three bytes each.
    QCOMPARE(qsizetype(bytes.size()), qsizetype(before.st_size));
    // Access and modification times can be put back, but not the status change time, which the
    // kernel sets itself. That one is the trace this kind of change leaves.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A folder in which no file can be made or replaced, even by root (who ignores permission bits:
// the immutable flag holds for root too). Back to normal when it goes.
class ClosedFolder
{
public:
    explicit ClosedFolder(const QString &path) : path_(QFile::encodeName(path))
    {
        // For an ordinary user, taking away write permission is enough. Root passes over it and
        // needs the immutable flag, which not every filesystem or set of privileges allows;
        // isClosed() then says false.
        if (::geteuid() != 0) {
            closed_ = ::chmod(path_.constData(), 0555) == 0;
            return;
        }
        closed_ = setImmutable(true);
    }
    ~ClosedFolder()
    {
        // Undoes only what the constructor achieved. The folder has to be writable again before
        // the next row writes its file there and before the temporary folder is removed.
        if (!closed_)
            return;
        if (::geteuid() != 0)
            ::chmod(path_.constData(), 0755);
        else
            setImmutable(false);
    }
    bool isClosed() const { return closed_; }

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        // The current flags are read first and only the one bit is changed, so the folder's other
        // attributes stay. If reading failed, the && below skips the write, and made-up flags are
        // not set.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    QByteArray path_;
    bool closed_ = false;
};

// A tree edit: a new child of the root, once the tree view shows the root.
void insertUnderRoot(DocumentWindow *window)
{
    TreeEditor &tree = window->editorView().model().tree();
    // The rows are filled after the view is shown, so taking row 0 at once could read an empty
    // list. Row 0 is the root.
    QTRY_VERIFY(!tree.outline().rows().empty());
    tree.setSelection(tree.outline().rows()[0].id);
    tree.insert(true);
}

} // namespace

// All tests share one temporary folder and rows reuse names, so each test writes its file before
// opening it and does not rely on what an earlier row left.
class DocumentWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QVERIFY(folder.isValid()); }
    void titleAndModifiedMark();
    void savedAsAnotherFileItsSchemaIsChecked();
    void undoBackToTheSavedStep_data();
    void undoBackToTheSavedStep();
    void savedStepAcrossUndoAndRedo();
    void modeSwitchKeepsModification_data();
    void modeSwitchKeepsModification();
    void saveWritesTheExactBytes_data();
    void saveWritesTheExactBytes();
    void closePromptOnUnsavedWork_data();
    void closePromptOnUnsavedWork();
    void quittingAsksForEachWindow_data();
    void quittingAsksForEachWindow();
    void quittingWhileClosePromptShows_data();
    void quittingWhileClosePromptShows();
    void changesOnDisk_data();
    void changesOnDisk();
    void cancelledSaveStaysUnsaved();
    void failedSaveOffersSaveAs_data();
    void failedSaveOffersSaveAs();
    void keysGoToTheDocumentArea();
    void pathItemsInTheMenusAndTheirKeys();
    void queryBarOpensWithItsShortcutInTreeMode();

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
    QCOMPARE(window->windowTitle(), QStringLiteral("\u2068datos.json\u2069[*]"));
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
    // Read after a save: saving keeps the undo history, and the action's text carries the name of
    // the step it would undo.
    QCOMPARE(window->undoAction()->text(), QStringLiteral("&Deshacer Insertar"));
    window->undoAction()->trigger();
    QVERIFY(window->isModified());
    // Saving here moves the saved step to before the insertion, which is why the redo that follows
    // marks the document again instead of cleaning it.
    QVERIFY(saved(window));
    window->redoAction()->trigger();
    QVERIFY(window->isModified());
    QVERIFY(saved(window));

    // A mode switch empties the history without marking; typing and a reformat mark.
    QVERIFY(window->findAction()->isEnabled());
    window->findAction()->trigger();
    QVERIFY(window->editorView().treeFindBar());
    QVERIFY(!window->editorView().treeFindBar()->isHidden());
    toText(window);
    QVERIFY(window->findAction()->isEnabled());
    window->findAction()->trigger();
    QVERIFY(textEdit(window->editorView())->findBar());
    QVERIFY(!textEdit(window->editorView())->findBar()->isHidden());
    // Ctrl+F shows the bar without its replace row, Ctrl+H with it.
    TextFindBar *findBar = textEdit(window->editorView())->findBar();
    // isVisibleTo asks whether the row would show if the bar did, so the answer does not depend on
    // the windows around it.
    QVERIFY(!findBar->replaceRow()->isVisibleTo(findBar));
    QVERIFY(window->replaceAction()->isEnabled());
    QCOMPARE(window->replaceAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    window->replaceAction()->trigger();
    QVERIFY(findBar->replaceRow()->isVisibleTo(findBar));
    window->findAction()->trigger();
    QVERIFY(!findBar->replaceRow()->isVisibleTo(findBar));
    QCOMPARE(window->findNextAction()->shortcut(), QKeySequence(Qt::Key_F3));
    QCOMPARE(window->findPreviousAction()->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F3));
    QVERIFY(window->findNextAction()->isEnabled());
    QCOMPARE(window->undoStack().count(), 0);
    QVERIFY(!window->isModified());
    typeAtEnd(window, QStringLiteral(" "));
    QVERIFY(window->isModified());
    QVERIFY(saved(window));
    // The reformat ends later, hence the waiting check below; the insert above was checked at
    // once.
    window->editorView().model().reformat(jsoncore::JSONStyle::compact());
    QTRY_VERIFY(window->isModified());
    QCOMPARE(window->undoAction()->text(), QStringLiteral("&Deshacer Formato"));

    DocumentWindow *untitled = host.host.newDocument();
    QCOMPARE(untitled->windowTitle(), QStringLiteral("Sin título[*]"));
}

void DocumentWindowTest::undoBackToTheSavedStep_data()
{
    QTest::addColumn<bool>("typing"); // else a tree edit
    QTest::newRow("a tree edit, which drops the text") << false;
    QTest::newRow("typing") << true;
}

// Back at the saved step the window is clean and holds the saved bytes: a save writes them
// again (the byte order mark and CR LF included), and closing asks nothing.
void DocumentWindowTest::undoBackToTheSavedStep()
{
    QFETCH(bool, typing);
    Host host;
    const QString path = folder.filePath(QStringLiteral("marcado.json"));
    // The mark EF BB BF, the line break inside the array and the CR LF at the end would be lost if
    // the text were rebuilt from the tree.
    const std::string file = "\xEF\xBB\xBF{\"a\": [1,\r\n  2]}\r\n";
    // A QPointer, because the window is deleted when it closes; the last part of the test waits
    // for it to become null.
    QPointer<DocumentWindow> window = host.open(path, file);
    QVERIFY(window);
    if (typing)
        toText(window);
    // Both spies start after the switch to text, so they count only what the edit and its undo
    // cause.
    QSignalSpy modification(window.data(), &DocumentWindow::modificationChanged);
    QSignalSpy changes(window.data(), &DocumentWindow::documentChanged);
    const auto edit = [&] {
        if (typing)
            typeAtEnd(window, QStringLiteral(" "));
        else
            insertUnderRoot(window);
    };

    edit();
    QVERIFY(window->isModified());
    QVERIFY(window->isWindowModified());
    // One edit may announce several changes, so only growth is compared, not an exact number.
    const qsizetype changed = changes.count();
    QVERIFY(changed > 0);
    window->undoAction()->trigger();
    QVERIFY(changes.count() > changed); // an undo is a change, whatever state it reaches
    QVERIFY(!window->isModified());
    QVERIFY(!window->isWindowModified());
    // One signal when the edit marks the window and one when the undo clears the mark; more would
    // mean the state flickered in between.
    QCOMPARE(modification.count(), 2);
    QCOMPARE(modification.last().first().toBool(), false);
    QCOMPARE(window->document().currentText(), file);
    QVERIFY(saved(window));
    QCOMPARE(readFile(path), file);

    edit();
    window->undoAction()->trigger();
    window->close();
    QTRY_VERIFY(window.isNull());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(readFile(path), file);
}

// Clean exactly at the saved step: undoing past it and redoing back, and never again once an
// edit made where the history was undone has dropped that step.
void DocumentWindowTest::savedStepAcrossUndoAndRedo()
{
    Host host;
    const QString path = folder.filePath(QStringLiteral("pasos.json"));
    DocumentWindow *window = host.open(path, "[1]");
    QVERIFY(window);
    // Two insertions put the history at step 2, and the save makes that the clean step.
    insertUnderRoot(window);
    insertUnderRoot(window);
    QVERIFY(saved(window));
    const std::string written = readFile(path);
    QVERIFY(written != "[1]");

    struct Step
    {
        QAction *action;
        bool modified;
    };
    // From step 2 the path is 1, 0, 1, 2, and only the last is clean. At step 0 the document is
    // what was first opened, yet it is modified, because the file now holds step 2.
    const Step steps[] = {{window->undoAction(), true}, {window->undoAction(), true},
        {window->redoAction(), true}, {window->redoAction(), false}};
    for (const Step &step : steps) {
        step.action->trigger();
        QCOMPARE(window->isModified(), step.modified);
    }
    QVERIFY(saved(window));
    QCOMPARE(readFile(path), written);

    // Going back to step 1 and inserting replaces the old step 2. The history is again two steps
    // long, but its step 2 is not the saved one, so comparing positions alone would wrongly call
    // it clean.
    window->undoAction()->trigger();
    insertUnderRoot(window);
    QVERIFY(window->isModified());
    // Walks to the bottom of the history and then to the top, checking every position, since the
    // saved state can no longer be reached from any of them.
    while (window->undoStack().canUndo()) {
        window->undoAction()->trigger();
        QVERIFY(window->isModified());
    }
    while (window->undoStack().canRedo()) {
        window->redoAction()->trigger();
        QVERIFY(window->isModified());
    }
}

void DocumentWindowTest::modeSwitchKeepsModification_data()
{
    QTest::addColumn<bool>("fromText");
    QTest::addColumn<bool>("modified");
    QTest::newRow("tree to text, modified") << false << true;
    QTest::newRow("tree to text, clean") << false << false;
    QTest::newRow("text to tree, modified") << true << true;
    QTest::newRow("text to tree, clean") << true << false;
}

// A switch empties the history; the document stays as modified as it was, and closing a
// modified one still asks.
void DocumentWindowTest::modeSwitchKeepsModification()
{
    QFETCH(bool, fromText);
    QFETCH(bool, modified);
    Host host;
    const QString path = folder.filePath(QStringLiteral("modos.json"));
    DocumentWindow *window = host.open(path, "[1]");
    QVERIFY(window);
    if (fromText)
        toText(window);
    if (modified && fromText)
        typeAtEnd(window, QStringLiteral(" "));
    else if (modified)
        insertUnderRoot(window);
    // Created after the edit, so the count of 0 below covers the switch alone: not even a brief
    // change of state is announced.
    QSignalSpy modification(window, &DocumentWindow::modificationChanged);
    const EditorMode to = fromText ? EditorMode::tree : EditorMode::text;
    window->editorView().model().setMode(to);
    QTRY_COMPARE(window->document().mode(), to);
    QTRY_VERIFY(!window->editorView().model().isBusy());
    // With an empty history the window may still be modified, so that state has to be kept apart
    // from the position in the undo stack.
    QCOMPARE(window->undoStack().count(), 0);
    QCOMPARE(window->isModified(), modified);
    QCOMPARE(window->isWindowModified(), modified);
    QCOMPARE(modification.count(), 0);

    window->close();
    // A clean document is not given time to show a prompt; that its window goes away below, with
    // nobody answering, shows that none was in the way.
    auto *prompt = modified ? waitForModal<QMessageBox>() : nullptr;
    QCOMPARE(prompt != nullptr, modified);
    if (prompt)
        QVERIFY(clickButton(prompt, QStringLiteral("No guardar")));
    QTRY_VERIFY(host.host.windows().isEmpty());
    QCOMPARE(readFile(path), std::string("[1]"));
}

void DocumentWindowTest::saveWritesTheExactBytes_data()
{
    QTest::addColumn<std::string>("file");
    QTest::addColumn<QString>("typed"); // in text mode; empty: switch to text and back only
    QTest::addColumn<std::string>("expected");
    // Uneven spaces, a tab, CR LF and "b" before "a": writing the JSON anew would change at least
    // one of them.
    const std::string odd = "{ \"b\" :1,\r\n\t\"a\":[ ] }";
    QTest::newRow("unchanged, through both modes") << odd << QString() << odd;
    // The trailing comma makes the text invalid JSON, which must not keep it from being saved.
    QTest::newRow("typed text, even invalid") << odd << QStringLiteral(",") << odd + ",";
    const std::string marked = "\xEF\xBB\xBF[1,\r\n2]";
    // The typed space is expected at the very end, with the mark still once at the front.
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
    // With nothing typed the document goes back to the tree, so the bytes have to survive both
    // switches.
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
    // The "2" is typed after the closing bracket, so the file becomes "[1]2", saved although it is
    // not valid JSON.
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
    // close() returns while the question is still showing; the answer decides afterwards whether
    // the window goes.
    window->close();
    auto *prompt = waitForModal<QMessageBox>();
    QVERIFY(prompt);
    QCOMPARE(prompt->text(), QStringLiteral("¿Guardar los cambios de «\u2068notas.json\u2069»?"));
    QCOMPARE(buttonTexts(prompt), (QStringList {"Cancelar", "Guardar", "No guardar"}));
    QVERIFY(clickButton(prompt, answer));
    if (closes)
        QTRY_VERIFY(window.isNull());
    else
        QVERIFY(window->isVisible() && window->isModified());
    QCOMPARE(readFile(path), onDisk);
}

void DocumentWindowTest::quittingAsksForEachWindow_data()
{
    // A window a line: 'm' holds unsaved work, 'c' none. The answers go to the prompts in turn.
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("quits");
    QTest::addColumn<QString>("saved"); // '1' where the file was written
    const QString no = QStringLiteral("No guardar"), cancel = QStringLiteral("Cancelar"),
                  save = QStringLiteral("Guardar");
    // The first "No guardar" must have no effect by itself: when the third window's prompt is
    // cancelled, the first window is still open with its edit.
    QTest::newRow("cancelled at the second prompt, a clean window between")
        << "mcm" << QStringList {no, cancel} << false << "000";
    QTest::newRow("cancelled at the first, a clean window first")
        << "cmm" << QStringList {cancel} << false << "000";
    // Cancelling does not take back a save already made: the first file stays written, hence "10".
    QTest::newRow("saved, then cancelled") << "mm" << QStringList {save, cancel} << false << "10";
    QTest::newRow("every answer given") << "mcm" << QStringList {save, no} << true << "100";
    QTest::newRow("nothing unsaved") << "cc" << QStringList {} << true << "00";
}

void DocumentWindowTest::quittingAsksForEachWindow()
{
    QFETCH(QString, windows);
    QFETCH(QStringList, answers);
    QFETCH(bool, quits);
    QFETCH(QString, saved);
    Host host;
    host.delegate.windowBecameMain(nullptr);
    // Spread over lines so that a compact reformat changes the bytes. This also lets the
    // comparison near the end tell a written file from an untouched one.
    const std::string original = "[\n  1\n]\n";
    QList<QPointer<DocumentWindow>> open;
    QStringList paths;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        paths.append(folder.filePath(QStringLiteral("quit-%1.json").arg(i)));
        DocumentWindow *window = host.open(paths.back(), original);
        QVERIFY(window);
        if (windows[i] == u'm')
            window->editorView().model().reformat(jsoncore::JSONStyle::compact());
        open.append(window);
    }
    // A loop of its own, as the reformats started above end in their own time. Quitting before all
    // of them are done would ask about too few windows.
    for (qsizetype i = 0; i < windows.size(); ++i)
        QTRY_COMPARE(open[i]->isModified(), windows[i] == u'm');

    host.host.quit();
    // Each turn takes the prompt now showing and answers it, which brings up the next, so the
    // order of the answers is the order of the prompts.
    for (const QString &answer : answers) {
        QMessageBox *prompt = waitForModal<QMessageBox>();
        QVERIFY(prompt);
        // Every window is still there while any is asked about.
        for (const QPointer<DocumentWindow> &window : open)
            QVERIFY(window && window->isVisible());
        QVERIFY(clickButton(prompt, answer));
    }
    if (quits) {
        QTRY_COMPARE(host.quits, 1);
        QTRY_VERIFY(host.host.windows().isEmpty());
    } else {
        // Something that must not happen cannot be waited for, so a short pause gives a stray
        // prompt or a late quit the time to appear.
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(host.quits, 0);
        for (const QPointer<DocumentWindow> &window : open)
            QVERIFY(window && window->isVisible());
    }
    for (qsizetype i = 0; i < windows.size(); ++i)
        QCOMPARE(readFile(paths[i]) != original, saved[i] == u'1');
    if (quits)
        return;

    // Cancelled, nothing was closed, and no answer was kept: the next quit asks about every
    // window with unsaved work again.
    const qsizetype unsaved = windows.count(u'm') - saved.count(u'1');
    host.host.quit();
    // One prompt for each window that still holds unsaved work: "mm" with its first window saved
    // leaves 2 - 1 = 1, and "mcm" with none saved leaves 2.
    for (qsizetype i = 0; i < unsaved; ++i) {
        QMessageBox *prompt = waitForModal<QMessageBox>();
        QVERIFY(prompt);
        QVERIFY(clickButton(prompt, QStringLiteral("No guardar")));
    }
    // Still 1 in total, because the first, cancelled attempt added nothing.
    QTRY_COMPARE(host.quits, 1);
}

void DocumentWindowTest::quittingWhileClosePromptShows_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("quits");
    QTest::newRow("No guardar") << QStringLiteral("No guardar") << true;
    QTest::newRow("Cancelar") << QStringLiteral("Cancelar") << false;
}

// "Cerrar" asked, then "Salir" while the question shows: one prompt answers both.
void DocumentWindowTest::quittingWhileClosePromptShows()
{
    QFETCH(QString, answer);
    QFETCH(bool, quits);
    Host host;
    host.delegate.windowBecameMain(nullptr);
    QPointer<DocumentWindow> window = host.host.newDocument();
    window->editorView().model().reformat(jsoncore::JSONStyle::compact());
    QTRY_VERIFY(window->isModified());
    // Empty until requestClose reports, so the test can tell a pending close from a refused one.
    std::optional<bool> closed;
    window->requestClose([&](bool done) { closed = done; });
    QMessageBox *prompt = waitForModal<QMessageBox>();
    QVERIFY(prompt);
    host.host.quit();
    // Time for a second prompt to show, if quitting were to ask again.
    QTest::qWait(50);
    QCOMPARE(window->findChildren<QMessageBox *>().size(), 1);
    QVERIFY(clickButton(prompt, answer));
    QTRY_VERIFY(closed.has_value());
    // The caller that asked to close hears the same outcome as the quit: true when the window
    // goes, false when "Cancelar" keeps it.
    QCOMPARE(*closed, quits);
    if (quits) {
        QTRY_COMPARE(host.quits, 1);
        QTRY_VERIFY(window.isNull());
    } else {
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(host.quits, 0);
        QVERIFY(window && window->isVisible());
    }
}

void DocumentWindowTest::changesOnDisk_data()
{
    QTest::addColumn<bool>("timesPutBack"); // each change keeps the size and the times
    QTest::newRow("another size") << false;
    QTest::newRow("same size, times put back") << true;
}

void DocumentWindowTest::changesOnDisk()
{
    QFETCH(bool, timesPutBack);
    Host host;
    const QString path = folder.filePath(QStringLiteral("vigilado.json"));
    writeFile(path, "[1]");
    DocumentWindow *window = host.open(path);
    QVERIFY(window);

    // Unmodified: reloads.
    const std::string changed = timesPutBack ? "[2]" : "[1, 2]";
    // With the times put back, "[1]" becomes "[2]": same size, same modification time, and the
    // reload must happen all the same.
    changeOnDisk(path, changed, timesPutBack);
    QTRY_COMPARE(window->document().currentText(), changed);
    QVERIFY(!window->isModified());

    // Modified: asks first; kept, the save asks again before replacing the file.
    toText(window);
    typeAtEnd(window, QStringLiteral(" "));
    // "[3]" has the size of the "[2]" now on disk, as the sly case requires; the other row changes
    // the size again.
    changeOnDisk(path, timesPutBack ? "[3]" : "[3, 4]", timesPutBack);
    // Taken after the other program's write: the end of the test compares with these bytes to show
    // that a cancelled save left them alone.
    const std::string onDisk = readFile(path);
    auto *question = waitForModal<QMessageBox>();
    QVERIFY(question);
    QVERIFY(question->text().contains(QStringLiteral("ha cambiado en el disco")));
    QVERIFY(clickButton(question, QStringLiteral("Mantener mis cambios")));
    QCOMPARE(window->document().currentText(), changed + " ");
    // ok starts as true, so only a callback that reports failure can make the check below pass.
    bool done = false, ok = true;
    window->save([&](bool result) {
        done = true;
        ok = result;
    });
    question = waitForModal<QMessageBox>();
    QVERIFY(question);
    QVERIFY(question->text().contains(QStringLiteral("¿Guardar de todos modos y sustituirlo?")));
    QVERIFY(clickButton(question, QStringLiteral("Cancelar")));
    QTRY_VERIFY(done);
    QVERIFY(!ok);
    QCOMPARE(readFile(path), onDisk);
}

// "Cancelar" on "Guardando…" before the file is touched: no alert, the work still unsaved.
void DocumentWindowTest::cancelledSaveStaysUnsaved()
{
    Host host;
    const QString path = folder.filePath(QStringLiteral("sin-guardar.json"));
    writeFile(path, "[1]");
    DocumentWindow *window = host.open(path);
    QVERIFY(window);
    toText(window);
    typeAtEnd(window, QStringLiteral(" "));

    std::optional<bool> result;
    {
        // Holds the worker pool so that the save cannot start before it is cancelled. The block's
        // end releases it, and only then can the cancelled task finish.
        PoolBlocker blocker;
        window->save([&](bool ok) { result = ok; });
        // Taken right after save returns: the task has to be listed at once, or the user would
        // have nothing to cancel.
        const auto task = window->editorView().model().tasks().latest();
        QVERIFY(task);
        QCOMPARE(task->label(), QStringLiteral("Guardando…"));
        task->cancel();
    }
    QTRY_VERIFY(result.has_value());
    QVERIFY(!*result);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(window->isModified());
    QCOMPARE(readFile(path), std::string("[1]"));
    // A cancelled task must leave the list, otherwise the status bar would go on offering it.
    QVERIFY(window->editorView().model().tasks().isEmpty());
    // Saved again, it writes.
    QVERIFY(saved(window));
    QCOMPARE(readFile(path), std::string("[1] "));
}

void DocumentWindowTest::failedSaveOffersSaveAs_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("accept") << QStringLiteral("Aceptar");
    QTest::newRow("save elsewhere") << QStringLiteral("Guardar como…");
}

void DocumentWindowTest::failedSaveOffersSaveAs()
{
    QFETCH(QString, answer);
    Host host;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("cerrada"))
        && QDir(folder.path()).mkpath(QStringLiteral("abierta")));
    const QString path = folder.filePath(QStringLiteral("cerrada/datos.json"));
    const QString elsewhere = folder.filePath(QStringLiteral("abierta/copia.json"));
    writeFile(path, "[1]");
    DocumentWindow *window = host.open(path);
    QVERIFY(window);
    toText(window);
    typeAtEnd(window, QStringLiteral(" "));
    // Comes after the file was written and opened, since neither the first write nor the folder's
    // setup could happen once it is closed. As a local it reopens the folder on every way out of
    // the test.
    ClosedFolder closed(folder.filePath(QStringLiteral("cerrada")));
    if (!closed.isClosed())
        QSKIP("this filesystem cannot make a folder read-only for this user");

    std::optional<bool> result;
    window->save([&](bool ok) { result = ok; });
    auto *alert = waitForModal<QMessageBox>();
    QVERIFY(alert);
    QCOMPARE(alert->windowTitle(), QStringLiteral("No se pudo guardar"));
    QCOMPARE(alert->text(), alert->windowTitle()); // for window managers that draw no title
    QCOMPARE(alert->informativeText(),
        QStringLiteral("No tiene permiso para guardar «\u2068datos.json\u2069»."));
    QCOMPARE(buttonTexts(alert), (QStringList {"Aceptar", "Guardar como…"}));
    QVERIFY(clickButton(alert, answer));

    if (answer == QStringLiteral("Aceptar")) {
        // Giving up ends the save with false and leaves both the edit and the file's name in the
        // title as they were.
        QTRY_VERIFY(result.has_value());
        QVERIFY(!*result);
        QVERIFY(window->isModified());
        QCOMPARE(window->windowTitle(), QStringLiteral("\u2068datos.json\u2069[*]"));
    } else {
        auto *dialog = waitForModal<QFileDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Guardar como…"));
        QVERIFY(!result.has_value()); // the save is still going on, through the dialog
        dialog->selectFile(elsewhere);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides it, QDialog does not
        QTRY_VERIFY(result.has_value());
        QVERIFY(*result);
        // The new file gets the typed space, and the window takes over its name and becomes clean,
        // as after an ordinary save.
        QCOMPARE(readFile(elsewhere), std::string("[1] "));
        QVERIFY(!window->isModified());
        QCOMPARE(window->windowTitle(), QStringLiteral("\u2068copia.json\u2069[*]"));
    }
    // In both rows the first file keeps its old bytes, whichever way the failure was answered.
    QCOMPARE(readFile(path), std::string("[1]"));
}

void DocumentWindowTest::keysGoToTheDocumentArea()
{
    Host host;
    DocumentWindow *window
        = host.openActive(folder.filePath(QStringLiteral("teclas.json")), "{\"a\": [1, 2]}");
    QVERIFY(window);
    // The keys below go to whichever widget has the focus, so this must hold before they are sent.
    QTRY_COMPARE(QApplication::focusWidget(), window->editorView().documentArea());
    // On the toolbar's mode picker an arrow key would switch the mode.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(window->editorView().document().mode(), EditorMode::tree);
}

void DocumentWindowTest::pathItemsInTheMenusAndTheirKeys()
{
    Host host;
    DocumentWindow *window
        = host.openActive(folder.filePath(QStringLiteral("rutas.json")), "{\"a b\": [1, 2]}");
    QVERIFY(window);
    TreeEditor &tree = window->editorView().model().tree();
    QTRY_VERIFY(!tree.outline().rows().empty());

    QMenu *edit = nullptr;
    // Menus and items are found by their visible text, with & marking the mnemonic letter; a
    // changed label has to be changed here too.
    for (QAction *menu : window->menuBar()->actions())
        if (menu->text() == QStringLiteral("&Edición"))
            edit = menu->menu();
    QVERIFY(edit);
    QMenu *copyPath = nullptr;
    for (QAction *item : edit->actions())
        if (item->text() == QStringLiteral("Copiar r&uta"))
            copyPath = item->menu();
    QVERIFY2(copyPath, "\"Copiar ruta\" is a submenu of \"Edición\"");
    QCOMPARE(copyPath->actions().size(), 5);

    // The keys: Ctrl+Shift+C copies the first form, Ctrl+Shift+L asks where to go.
    const jsoncore::JSONTree &json = *tree.currentTree();
    // From the root to its first child, the array under "a b", and on to that array's second
    // element, the value 2.
    const jsoncore::NodeID second = json.children(json.children(json.root())[0])[1];
    tree.revealAndSelect(second);
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("$[\"a b\"][1]"));
    // Index 2 depends on the submenu's order. This form separates steps with slashes and leaves
    // the space in "a b" unquoted, unlike the first form checked above.
    copyPath->actions()[2]->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/a b/1"));

    // Moves the selection away first; otherwise the final comparison would hold without the dialog
    // doing anything.
    tree.setSelection(json.root());
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    auto *dialog = waitForModal<GoToPathDialog>();
    QVERIFY(dialog);
    // The whole path arrives as the text of a single key event. It begins with a dot instead of
    // the "$" that was copied, so the dialog has to accept this spelling as well.
    QTest::sendKeyEvent(QTest::Click, dialog->field(), Qt::Key_unknown,
        QStringLiteral(".[\"a b\"][1]"), Qt::NoModifier);
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    QTRY_COMPARE(tree.selection(), std::optional(second));
}

void DocumentWindowTest::queryBarOpensWithItsShortcutInTreeMode()
{
    Host host;
    DocumentWindow *window = host.openFocused(folder.filePath(QStringLiteral("consulta.json")));
    QVERIFY(window);
    // In tree mode the bar exists from the start and is merely hidden, so the pointer stays good
    // for the whole first part.
    TreeQueryBar *bar = window->editorView().treeQueryBar();
    QVERIFY(bar && bar->isHidden());

    QTest::keyClick(
        QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar->queryField());
    QSignalSpy evaluated(bar, &TreeQueryBar::evaluated);
    QTest::keyClicks(bar->queryField(), QStringLiteral("$.a[*]"));
    // wait() needs a signal that arrives after it is called, so the evaluation has to follow the
    // typing and not happen within it. The query "$.a[*]" then matches the elements 1 and 2.
    QVERIFY(evaluated.wait(5000));
    QCOMPARE(bar->countText(), QStringLiteral("2 resultados"));
    // Escape is the bar's, not the window's.
    QTest::keyClick(bar->queryField(), Qt::Key_Escape);
    // Escape hides the bar and hands the focus back, so the next key reaches the document again.
    QVERIFY(bar->isHidden());
    QCOMPARE(QApplication::focusWidget(), window->editorView().documentArea());

    // Text mode has no query bar, and the shortcut does nothing there.
    toText(window);
    // The bar pointer taken earlier is not used from here on, as the view now reports none.
    QVERIFY(!window->editorView().treeQueryBar());
    QTest::keyClick(
        QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(window->editorView().document().mode(), EditorMode::text);
}

void DocumentWindowTest::savedAsAnotherFileItsSchemaIsChecked()
{
    Host host;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("a")));
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("b")));
    const QString schema = folder.filePath(QStringLiteral("a/s.json"));
    // The schema wants "n" to be an integer and the document holds "x", which makes the one error
    // expected. The document names it as "s.json", relative to its own folder "a".
    writeFile(schema, R"({"properties":{"n":{"type":"integer"}}})");
    DocumentWindow *window = host.open(
        folder.filePath(QStringLiteral("a/datos.json")), R"({"$schema": "s.json", "n": "x"})");
    QVERIFY(window);
    StatusBar &bar = *window->editorView().statusBar();
    QTRY_COMPARE(bar.schemaText(), QStringLiteral("1 error de esquema"));
    QAction *remove = window->commands().action(JSONCommands::Item::removeSchema);
    // Here the schema comes from the document's own "$schema" and not from an association, so
    // there is nothing to remove.
    QVERIFY(!remove->isEnabled());
    // Goes through the dialog like a user and returns only after the callback has run, since the
    // callback writes to a local of this lambda.
    const auto saveAs = [&](const QString &path) {
        std::optional<bool> saved;
        window->saveAs([&](bool ok) { saved = ok; });
        auto *dialog = waitForModal<QFileDialog>();
        QVERIFY(dialog);
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
        QTRY_VERIFY(saved.has_value());
        QVERIFY(*saved);
    };

    // Its "$schema" from the new file's folder, where there is none.
    saveAs(folder.filePath(QStringLiteral("b/copia.json")));
    // The same "s.json" now means b/s.json, which does not exist, so the earlier result must give
    // way to a reading error.
    QTRY_COMPARE(bar.schemaText(), QStringLiteral("No se pudo leer el esquema…"));
    QCOMPARE(bar.schemaToolTip(),
        QStringLiteral("No se pudo leer el esquema «%1»")
            .arg(folder.filePath(QStringLiteral("b/s.json"))));
    QVERIFY(!remove->isEnabled());

    // A file with a schema associated: that one, and it can be removed.
    const QString other = folder.filePath(QStringLiteral("b/otra.json"));
    // Stored before the save, so that the association is there when the window takes the new path.
    // It points to the schema in "a", whereas "$schema" would still lead to the absent b/s.json;
    // getting one error again shows which of the two was used.
    SchemaSource::associate(host.preferences.store, other, schema);
    saveAs(other);
    QTRY_COMPARE(bar.schemaText(), QStringLiteral("1 error de esquema"));
    QVERIFY(remove->isEnabled());
}

// These tests use real widgets, focus and key events, so they need the full application object.
QTEST_MAIN(DocumentWindowTest)
#include "DocumentWindowTest.moc"

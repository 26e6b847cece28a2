// Opening files whose names or bytes are hostile: a name that is not UTF-8 opens and saves back
// to the same file, a name's controls never act in the title, and a file that is not UTF-8 can
// open as an untitled, modified copy made UTF-8 while the file itself is only read.
#include "shell/DocumentHost.h"

#include "document/JSONDocument.h"
#include "platform/FileName.h"
#include "platform/LongTask.h"
#include "platform/RunningTasks.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorModel.h"
#include "shell/EditorView.h"

#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "../document/DocumentTestSupport.h"
#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;

namespace {

// Opens files through a real DocumentHost and checks which windows appear, what they are called
// and what is left on disk. Host bundles the host with what it needs, and each test body builds a
// new one, so no window passes from one row to the next. Opening goes on after openFiles returns,
// so the tests wait for windows, message boxes or the end of reading before they compare. The raw
// helpers go through POSIX calls and byte paths, which lets a test check a file independently of
// the code that opened and saved it.
struct Host
{
    Host()
    {
        // Replaces the quit action with nothing, so a quit asked for by the host does not end the
        // test's event loop.
        host.setQuitHandler([] {});
    }
    // Members are built in this order and destroyed in reverse: the host is initialised from the
    // delegate, so the delegate must come before it.
    ScopedPreferences preferences;
    AppDelegate delegate;
    DocumentHost host {delegate};
};

// Files made and read by their bytes, as Qt's own classes cannot reach names that are not UTF-8.
void writeRaw(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

// An unreadable file gives the text "(unreadable)" instead of an empty array, so a missing file
// cannot pass for an empty one.
QByteArray readRaw(const QByteArray &path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(unreadable)";
    char buffer[4096];
    // Each turn appends just the n bytes that came, at most 4096; a result of 0, the end of the
    // file, stops the loop.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

// Names come as raw bytes in the folder's own order, unsorted, without "." and "..". A folder that
// cannot be opened gives an empty list.
QList<QByteArray> entryNames(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    return names;
}

} // namespace

// One temporary folder serves every test, and Qt Test runs the slots in the order declared.
// namesInAnyBytes expects its own file to be the only entry, so it must stay ahead of the tests
// that leave files or the "sub" folder behind.
class DocumentHostTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QVERIFY(folder.isValid()); }
    void namesInAnyBytes_data();
    void namesInAnyBytes();
    void notUTF8OpensAsARepairedCopy_data();
    void notUTF8OpensAsARepairedCopy();
    void dismissingOpensNothing();
    void cancelledOpenOpensNothing();
    void oneWindowPerFile_data();
    void oneWindowPerFile();

private:
    QTemporaryDir folder;
};

void DocumentHostTest::namesInAnyBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("title");
    // E9 opens a multi-byte sequence in UTF-8, but a dot follows, so the title shows U+FFFD.
    // U+2068 and U+2069 isolate the name's direction from the rest, and "[*]" is Qt's placeholder
    // for the modified mark.
    QTest::newRow("Latin-1") << QByteArray("caf\xE9.json")
                             << QStringLiteral("\u2068caf\uFFFD.json\u2069[*]");
    // E2 80 AE is U+202E, valid UTF-8 that would reverse the text after it; the title must replace
    // it too.
    QTest::newRow("right-to-left override") << QByteArray(
        "factura\xE2\x80\xAEnosj.json") << QStringLiteral("\u2068factura\uFFFDnosj.json\u2069[*]");
    QTest::newRow("a line feed and an escape")
        << QByteArray("a\nb\x1B.json") << QStringLiteral("\u2068a\u240Ab\u241B.json\u2069[*]");
}

void DocumentHostTest::namesInAnyBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, title);
    const QByteArray raw = QFile::encodeName(folder.path()) + '/' + name;
    writeRaw(raw, "[1]");
    // Runs even when a failed check returns early; a file left behind would break the next row's
    // comparison of the folder's entries.
    const auto removeIt = qScopeGuard([&] { ::unlink(raw.constData()); });
    Host app;
    app.host.openFiles({FileName::decode(raw)});
    QTRY_COMPARE(app.host.windows().size(), 1);
    DocumentWindow *window = app.host.windows().front();
    QCOMPARE(window->windowTitle(), title);

    // Saved back to that very file, not to a name Qt decoded.
    window->editorView().model().reformat(
        jsoncore::JSONStyle::pretty(jsoncore::JSONStyle::Indent::twoSpaces, false));
    QTRY_VERIFY(window->isModified());
    // Stays empty until the callback runs, which keeps "not answered yet" apart from "failed". The
    // callback writes to this local, so the test waits for it before going on.
    std::optional<bool> saved;
    window->save([&](bool ok) { saved = ok; });
    QTRY_VERIFY(saved.has_value());
    QVERIFY(*saved);
    QVERIFY(readRaw(raw) != "[1]");
    QCOMPARE(readRaw(raw), QByteArray::fromStdString(window->document().currentText()));
    // Exactly one entry, under the same bytes: a save under another spelling, or a temporary file
    // left over, would add a second.
    QCOMPARE(entryNames(QFile::encodeName(folder.path())), QList<QByteArray> {name});
}

void DocumentHostTest::notUTF8OpensAsARepairedCopy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("repaired");
    QByteArray truncated = "[\n";
    for (int i = 0; i < 9; ++i)
        truncated += "\n";
    truncated += "  \"\xE2\x82";
    QTest::newRow("cut short on line 11")
        << truncated
        << QStringLiteral(
               "El archivo no está codificado en UTF-8: byte no válido en la línea 11, columna 4.")
        << QStringLiteral("Abrir con reemplazos") << truncated.chopped(2) + "\xEF\xBF\xBD";
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    // After the mark FF FE, the pairs 5B 00, E9 00 and 5D 00 read as "[é]", whose é is C3 A9 in
    // UTF-8.
    QTest::newRow("UTF-16 with its mark")
        << QByteArray("\xFF\xFE[\0\xE9\0]\0", 8)
        << QStringLiteral("El archivo está codificado en UTF-16, no en UTF-8.")
        << QStringLiteral("Abrir convertido a UTF-8") << QByteArray("[\xC3\xA9]");
}

void DocumentHostTest::notUTF8OpensAsARepairedCopy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(QString, button);
    QFETCH(QByteArray, repaired);
    const QString path = folder.filePath(QStringLiteral("descarga.json"));
    writeFile(path, bytes.toStdString());
    Host app;
    app.host.openFiles({path});
    auto *box = waitForModal<QMessageBox>();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("No se pudo abrir"));
    QCOMPARE(box->informativeText(), message);
    QCOMPARE(buttonTexts(box), (QStringList {button, QStringLiteral("Aceptar")}));
    // Pressing Enter must refuse: making the altered copy takes a deliberate click.
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Aceptar"));
    QVERIFY(clickButton(box, button));

    QTRY_COMPARE(app.host.windows().size(), 1);
    DocumentWindow *window = app.host.windows().front();
    // The copy has no path, so it is not tied to the file it came from; windowFor(path) below
    // finds nothing for the same reason.
    QVERIFY(window->document().filePath().isEmpty());
    QVERIFY(window->isModified());
    QCOMPARE(window->windowTitle(), QStringLiteral("\u2068descarga\u2069 (reparado)[*]"));
    QCOMPARE(window->document().displayName(), QStringLiteral("descarga (reparado)"));
    QCOMPARE(QByteArray::fromStdString(window->document().currentText()), repaired);
    QCOMPARE(QByteArray::fromStdString(readFile(path)), bytes);
    QVERIFY(!app.host.windowFor(path));
}

void DocumentHostTest::dismissingOpensNothing()
{
    const QString path = folder.filePath(QStringLiteral("latin1.json"));
    writeFile(path, "[\"caf\xE9\"]");
    Host app;
    // Goes through start, the launch path, instead of openFiles: a launch whose only file fails
    // still has to end with one window.
    app.host.start({path});
    auto *box = waitForModal<QMessageBox>();
    QVERIFY(box);
    QVERIFY(clickButton(box, QStringLiteral("Aceptar")));
    // As for any file that fails at launch: one new, clean document, not a copy.
    QTRY_COMPARE(app.host.windows().size(), 1);
    QCOMPARE(app.host.windows().front()->windowTitle(), QStringLiteral("Sin título[*]"));
    QVERIFY(!app.host.windows().front()->isModified());
}

// "Abrir…" shows in the status bar of the window it was asked from; "Cancelar" there opens
// nothing, and the file opens when asked again.
void DocumentHostTest::cancelledOpenOpensNothing()
{
    const QString first = folder.filePath(QStringLiteral("primero.json"));
    const QString second = folder.filePath(QStringLiteral("segundo.json"));
    writeFile(first, "[1]");
    writeFile(second, "[2]");
    Host app;
    app.host.openFiles({first});
    QTRY_COMPARE(app.host.windows().size(), 1);
    DocumentWindow *window = app.host.windows().front();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    RunningTasks &tasks = window->editorView().model().tasks();
    {
        PoolBlocker pool; // the read waits until cancelled
        app.host.openFiles({second});
        // Read straight after openFiles returns, so the task must be listed by then and not only
        // when a worker picks it up.
        const auto task = tasks.latest();
        QVERIFY(task);
        QCOMPARE(task->label(), QStringLiteral("Abriendo «\u2068segundo.json\u2069»…"));
        task->cancel();
    }
    QTRY_VERIFY(tasks.isEmpty());
    // Lets events still queued by the cancelled read be delivered, so a window opened late would
    // be counted below.
    QCoreApplication::processEvents();
    QCOMPARE(app.host.windows().size(), 1);
    QVERIFY(!app.host.windowFor(second));

    app.host.openFiles({second});
    QTRY_COMPARE(app.host.windows().size(), 2);
    QVERIFY(app.host.windowFor(second));
}

void DocumentHostTest::oneWindowPerFile_data()
{
    // How the second name reaches the file "datos.json" of the folder.
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<QByteArray>("how"); // "path", "symlink" or "hardlink"
    QTest::addColumn<bool>("atOnce"); // both names given together, or the second later
    // Four ways of naming the file, each given later and at once, make eight rows.
    for (const bool atOnce : {false, true}) {
        const char *when = atOnce ? ", at once" : ", later";
        QTest::addRow("the same name%s", when)
            << QByteArray("datos.json") << QByteArray("path") << atOnce;
        QTest::addRow("through . and ..%s", when)
            << QByteArray("./sub/../datos.json") << QByteArray("path") << atOnce;
        QTest::addRow("a symbolic link%s", when)
            << QByteArray("enlace.json") << QByteArray("symlink") << atOnce;
        QTest::addRow("a hard link not UTF-8%s", when)
            << QByteArray("v\xEDnculo.json") << QByteArray("hardlink") << atOnce;
    }
}

void DocumentHostTest::oneWindowPerFile()
{
    QFETCH(QByteArray, other);
    QFETCH(QByteArray, how);
    QFETCH(bool, atOnce);
    const QByteArray root = QFile::encodeName(folder.path()) + '/';
    const QByteArray original = root + "datos.json", second = root + other;
    writeRaw(original, "[1]");
    // The path "./sub/../datos.json" resolves only if "sub" exists. The first row makes it and the
    // others find it there, hence EEXIST is accepted.
    QCOMPARE(::mkdir((root + "sub").constData(), 0700) == 0 || errno == EEXIST, true);
    if (how == "symlink")
        QCOMPARE(::symlink(original.constData(), second.constData()), 0);
    else if (how == "hardlink")
        QCOMPARE(::link(original.constData(), second.constData()), 0);
    // The links must go after each row, since symlink and link fail when the name is taken. In the
    // "path" rows the second name is the original file itself, already unlinked.
    const auto removeThem = qScopeGuard([&] {
        ::unlink(original.constData());
        if (how != "path")
            ::unlink(second.constData());
    });
    Host app;
    app.host.openFiles({FileName::decode(original)});
    // Without this wait the second request may arrive while the first is still being read, when
    // there is no window yet to find.
    if (!atOnce)
        QTRY_COMPARE(app.host.windows().size(), 1);
    app.host.openFiles({FileName::decode(second)});
    QTRY_VERIFY(!app.host.isReading());
    QCOMPARE(app.host.windows().size(), 1);
    // Looking up the second name must lead to the same window. A hard link shares no path with the
    // original, so comparing path text could not give this result.
    QCOMPARE(app.host.windowFor(FileName::decode(second)), app.host.windows().front());
}

QTEST_MAIN(DocumentHostTest)
#include "DocumentHostTest.moc"

// Recovery in the windows: a copy follows a window's unsaved changes (written once the interval
// has passed, even while typing goes on; gone on save and on closing unsaved), and at the next
// start the copies a dead process left are offered, recovered as modified windows bound to
// their paths, discarded, or kept for later.
#include "shell/RecoveryKeeper.h"

#include "document/JSONDocument.h"
#include "platform/Background.h"
#include "platform/RecoveryStore.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorModel.h"
#include "shell/EditorView.h"
#include "shell/RecoveryDialog.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTreeWidget>

#include <sys/stat.h>

#include <chrono>
#include <optional>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using namespace std::chrono_literals;

namespace {

struct Host
{
    explicit Host(std::chrono::milliseconds interval = 20ms)
    {
        host.setQuitHandler([] {});
        host.setRecoveryInterval(interval);
    }

    ScopedPreferences preferences;
    AppDelegate delegate;
    DocumentHost host {delegate};
};

// The copies a live session keeps, by reading its metadata as the store writes it: each one's
// original path and bytes.
QList<std::pair<QByteArray, std::string>> liveCopies(const QString &root)
{
    QList<std::pair<QByteArray, std::string>> copies;
    QDirIterator metas(root, {QStringLiteral("*.meta")}, QDir::Files, QDirIterator::Subdirectories);
    while (metas.hasNext()) {
        const QString meta = metas.next();
        const QList<QByteArray> lines = QByteArray::fromStdString(readFile(meta)).split('\n');
        if (lines.size() < 3)
            continue;
        const QString bytes = QFileInfo(meta).absolutePath() + '/' + lines[1].mid(5);
        copies.append({QByteArray::fromHex(lines[2].mid(5)), readFile(bytes)});
    }
    return copies;
}

// A file's version as a window records it for its recovery copy.
QByteArray stampText(const QString &path)
{
    struct stat info
    { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    const auto ns = [](const struct timespec &t) {
        return QByteArray::number(qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec);
    };
    return "1," + QByteArray::number(qint64(info.st_size)) + ',' + ns(info.st_mtim) + ','
        + ns(info.st_ctim) + ',' + QByteArray::number(qint64(info.st_dev)) + ','
        + QByteArray::number(qint64(info.st_ino));
}

// Copies left as by a process that died: its session ends without removing them.
void leaveCopies(const QString &root, const QList<std::pair<RecoveryInfo, std::string>> &copies)
{
    auto session = RecoverySession::open(root);
    QVERIFY(session);
    std::vector<std::shared_ptr<RecoverySlot>> kept;
    for (const auto &[info, bytes] : copies) {
        kept.push_back((*session)->newSlot());
        QVERIFY(kept.back()->write(kept.back()->ticket(), info, bytes).value_or(false));
    }
}

} // namespace

class RecoveryKeeperTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void aCopyFollowsUnsavedChanges();
    void aCopyWaitsForTheIntervalButNotForTypingToStop();
    void anotherLiveProcessesCopiesAreNotOffered();
    void recoveredDocumentsOpenModifiedAtTheirPaths();
    void discardedOrPutOff_data();
    void discardedOrPutOff();
    void savingARecoveredFileAsksIfItChanged_data();
    void savingARecoveredFileAsksIfItChanged();
    void aFileNamedAtLaunchAndRecoveredOpensOnce();

private:
    std::optional<QTemporaryDir> folder_;
    QString root_;
};

void RecoveryKeeperTest::init()
{
    folder_.emplace();
    QVERIFY(folder_->isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(folder_->filePath(QStringLiteral("state"))));
    root_ = RecoverySession::defaultRoot();
    QCOMPARE(root_, folder_->filePath(QStringLiteral("state/corvid/recovery")));
}

void RecoveryKeeperTest::aCopyFollowsUnsavedChanges()
{
    Host host;
    const QString path = folder_->filePath(QStringLiteral("datos.json"));
    writeFile(path, "{\"a\": 1}");
    host.host.start({path});
    QTRY_VERIFY(host.host.windowFor(path));
    DocumentWindow *window = host.host.windowFor(path);
    toText(window);
    QTest::qWait(100);
    QVERIFY(liveCopies(root_).isEmpty()); // nothing unsaved, nothing kept

    typeAtEnd(window, QStringLiteral(" "));
    const std::pair<QByteArray, std::string> typed {QFile::encodeName(path), "{\"a\": 1} "};
    QTRY_COMPARE(liveCopies(root_), QList {typed});
    // Saved: gone; changed again: back, with the latest bytes.
    QVERIFY(saved(window));
    QTRY_VERIFY(liveCopies(root_).isEmpty());
    typeAtEnd(window, QStringLiteral("2"));
    QTRY_COMPARE(liveCopies(root_).value(0).second, std::string("{\"a\": 1} 2"));

    // An untitled document is kept too, under no path; closing without saving removes its copy.
    DocumentWindow *untitled = host.host.newDocument();
    toText(untitled);
    typeAtEnd(untitled, QStringLiteral("[]"));
    QTRY_COMPARE(liveCopies(root_).size(), 2);
    QVERIFY(liveCopies(root_).contains(
        std::pair<QByteArray, std::string>({}, untitled->document().currentText())));
    untitled->requestClose();
    auto *box = waitForModal<QMessageBox>();
    QVERIFY(box);
    QVERIFY(clickButton(box, QStringLiteral("No guardar")));
    QTRY_COMPARE(liveCopies(root_).size(), 1);
    QCOMPARE(liveCopies(root_).front().first, QFile::encodeName(path));
}

void RecoveryKeeperTest::aCopyWaitsForTheIntervalButNotForTypingToStop()
{
    // An interval longer than the test: typing writes nothing.
    {
        Host slow(std::chrono::hours(1));
        slow.host.start({});
        QTRY_COMPARE(slow.host.windows().size(), 1);
        DocumentWindow *window = slow.host.windows().front();
        toText(window);
        typeAtEnd(window, QStringLiteral("[1]"));
        QTest::qWait(200);
        QVERIFY(liveCopies(root_).isEmpty());
    }

    // Keys coming faster than the interval, and for several intervals: a change does not put
    // the copy off, so one is written while the typing goes on.
    Host host(150ms);
    host.host.start({});
    QTRY_COMPARE(host.host.windows().size(), 1);
    DocumentWindow *window = host.host.windows().front();
    toText(window);
    auto *keeper = window->findChild<RecoveryKeeper *>();
    QVERIFY(keeper);
    bool writtenWhileTyping = false;
    connect(keeper, &RecoveryKeeper::written, this, [&] { writtenWhileTyping = true; });
    for (QElapsedTimer typing; !writtenWhileTyping && typing.elapsed() < 10'000;) {
        typeAtEnd(window, QStringLiteral(" "));
        QTest::qWait(10);
    }
    QVERIFY(writtenWhileTyping);
    // Once it stops, the copy catches up with the last key.
    QTRY_COMPARE(liveCopies(root_).value(0).second, window->document().currentText());
}

void RecoveryKeeperTest::anotherLiveProcessesCopiesAreNotOffered()
{
    Host first;
    first.host.start({});
    QTRY_COMPARE(first.host.windows().size(), 1);
    toText(first.host.windows().front());
    typeAtEnd(first.host.windows().front(), QStringLiteral("1"));
    QTRY_COMPARE(liveCopies(root_).size(), 1);

    // Its session's lock is held: it is alive, and a second Corvid starts as usual.
    Host second;
    second.host.start({});
    QTRY_COMPARE(second.host.windows().size(), 1);
    QVERIFY(!second.host.recoveryDialog());
}

void RecoveryKeeperTest::recoveredDocumentsOpenModifiedAtTheirPaths()
{
    const QString path = folder_->filePath(QStringLiteral("datos.json"));
    writeFile(path, "{\"a\": 1}");
    const QDateTime time = QDateTime::currentDateTime().addSecs(-60);
    leaveCopies(root_,
        {{{.path = QFile::encodeName(path),
              .name = "datos.json",
              .stamp = stampText(path),
              .time = time},
             "{\"a\": 2}"},
            {{.name = "Sin título", .time = time.addSecs(1)}, "[true]"}});

    Host host;
    host.host.start({});
    QTRY_VERIFY(host.host.recoveryDialog());
    RecoveryDialog *dialog = host.host.recoveryDialog();
    QVERIFY(host.host.windows().isEmpty()); // the new document waits for the answer
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Recuperar documentos"));
    QTreeWidget *list = dialog->list();
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("datos.json"));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("\u2068%1\u2069").arg(path));
    QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("—"));
    QCOMPARE(list->topLevelItem(1)->text(3), RecoveryDialog::rowTexts({.size = 6})[3]);
    QVERIFY(!list->topLevelItem(0)->text(2).isEmpty());
    QCOMPARE(dialog->recoverButton()->text(), QStringLiteral("Recuperar"));
    QCOMPARE(dialog->discardButton()->text(), QStringLiteral("Descartar"));

    dialog->recoverButton()->click();
    QTRY_COMPARE(host.host.windows().size(), 2);
    DocumentWindow *bound = host.host.windowFor(path);
    QVERIFY(bound);
    QVERIFY(bound->isModified());
    QCOMPARE(bound->document().currentText(), std::string("{\"a\": 2}"));
    QCOMPARE(readFile(path), std::string("{\"a\": 1}")); // nothing written to the original
    DocumentWindow *untitled
        = host.host.windows()[0] == bound ? host.host.windows()[1] : host.host.windows()[0];
    QVERIFY(untitled->document().filePath().isEmpty());
    QVERIFY(untitled->isModified());
    QCOMPARE(untitled->document().currentText(), std::string("[true]"));

    // The dead session goes once the recovered windows have written copies of their own.
    QTRY_COMPARE(QDir(root_).entryList({QStringLiteral("session-*")}, QDir::Dirs).size(), 1);
    QCOMPARE(liveCopies(root_).size(), 2);
    QVERIFY(saved(bound));
    QCOMPARE(readFile(path), std::string("{\"a\": 2}"));
    QVERIFY(!bound->isModified());
}

void RecoveryKeeperTest::savingARecoveredFileAsksIfItChanged_data()
{
    QTest::addColumn<bool>("stampKept");
    QTest::addColumn<bool>("changedSince");
    QTest::addColumn<bool>("asks");
    QTest::newRow("the file as the lost window knew it") << true << false << false;
    QTest::newRow("the file changed after the crash") << true << true << true;
    QTest::newRow("no version recorded") << false << false << true;
}

// "Guardar" on a recovered window replaces its file silently only when the file is still the
// version the lost window knew; otherwise it asks, and "Cancelar" keeps the file as it is.
void RecoveryKeeperTest::savingARecoveredFileAsksIfItChanged()
{
    QFETCH(bool, stampKept);
    QFETCH(bool, changedSince);
    QFETCH(bool, asks);
    const QString path = folder_->filePath(QStringLiteral("cambia.json"));
    writeFile(path, "[1]");
    leaveCopies(root_,
        {{{.path = QFile::encodeName(path),
              .name = "cambia.json",
              .stamp = stampKept ? stampText(path) : QByteArray(),
              .time = QDateTime::currentDateTime()},
            "[2]"}});
    if (changedSince) {
        // On a later tick of the file clock than the version recorded.
        QTest::qWait(20);
        writeFile(path, "[3]");
    }
    const std::string before = readFile(path);

    Host host;
    host.host.start({});
    QTRY_VERIFY(host.host.recoveryDialog());
    host.host.recoveryDialog()->recoverButton()->click();
    QTRY_VERIFY(host.host.windowFor(path));
    DocumentWindow *window = host.host.windowFor(path);
    std::optional<bool> result;
    window->save([&](bool ok) { result = ok; });
    if (!asks) {
        QTRY_VERIFY(result.has_value());
        QVERIFY(*result);
        QCOMPARE(readFile(path), std::string("[2]"));
        return;
    }
    QMessageBox *prompt = nullptr;
    QTRY_VERIFY((prompt = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
    QVERIFY(prompt->text().contains(QStringLiteral("ha cambiado en el disco")));
    QVERIFY(clickButton(prompt, QStringLiteral("Cancelar")));
    QTRY_VERIFY(result.has_value());
    QVERIFY(!*result);
    QCOMPARE(readFile(path), before);
    QVERIFY(window->isModified());
}

// A file named on the command line whose copy is recovered too opens in one window, holding the
// recovered bytes: two windows on one file would save over each other.
void RecoveryKeeperTest::aFileNamedAtLaunchAndRecoveredOpensOnce()
{
    const QString path = folder_->filePath(QStringLiteral("dos.json"));
    writeFile(path, "{}");
    leaveCopies(root_,
        {{{.path = QFile::encodeName(path),
              .name = "dos.json",
              .stamp = stampText(path),
              .time = QDateTime::currentDateTime()},
            "{\"b\": 1}"}});

    Host host;
    host.host.start({path});
    QTRY_VERIFY(host.host.recoveryDialog());
    QTRY_VERIFY(host.host.windowFor(path)); // the file's own window came first
    host.host.recoveryDialog()->recoverButton()->click();
    QTRY_VERIFY(host.host.windowFor(path) && host.host.windowFor(path)->isModified());
    QTRY_COMPARE(host.host.windows().size(), 1);
    QCOMPARE(host.host.windowFor(path)->document().currentText(), std::string("{\"b\": 1}"));
}

void RecoveryKeeperTest::discardedOrPutOff_data()
{
    QTest::addColumn<bool>("discard");
    QTest::newRow("Descartar: the copies go") << true;
    QTest::newRow("closed unanswered: offered again next time") << false;
}

void RecoveryKeeperTest::discardedOrPutOff()
{
    QFETCH(bool, discard);
    leaveCopies(root_, {{{.name = "Sin título", .time = QDateTime::currentDateTime()}, "[1]"}});
    {
        Host host;
        host.host.start({});
        QTRY_VERIFY(host.host.recoveryDialog());
        if (discard)
            host.host.recoveryDialog()->discardButton()->click();
        else
            host.host.recoveryDialog()->reject();
        // Either way the launch goes on with its new, unmodified document.
        QTRY_COMPARE(host.host.windows().size(), 1);
        QVERIFY(!host.host.windows().front()->isModified());
        QVERIFY(host.host.windows().front()->document().currentText().empty());
    }
    // The host's own session, empty, goes with it; only copies put off stay.
    corvid::backgroundPool()->waitForDone();
    QCOMPARE(
        QDir(root_).entryList({QStringLiteral("session-*")}, QDir::Dirs).size(), discard ? 0 : 1);
    const RecoveryLeftovers left = RecoveryLeftovers::claim(root_);
    QCOMPARE(left.copies().size(), discard ? std::size_t(0) : std::size_t(1));
}

QTEST_MAIN(RecoveryKeeperTest)
#include "RecoveryKeeperTest.moc"

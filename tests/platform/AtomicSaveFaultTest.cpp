// Saving when the disk fails or the process dies: the original stays byte for byte, or the new
// bytes are complete; never a torn file, never a temporary file left in the folder. Where the
// temporary file must have a name, nobody else can read it before it is complete, and those
// left by saves that died are swept. The helper process saves under a preloaded shim that makes
// the disk fail or O_TMPFILE missing and logs what others could see (FaultShim.cpp), or is
// killed.
#include "platform/AtomicSave.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <ctime>

#include "TestFiles.h"

using namespace testfiles;

namespace {

const QString diskFull = QStringLiteral(
    "No hay espacio suficiente en el disco para guardar «\u2068datos.json\u2069».");

// Distinct lines, so that a cut, a repetition or a mix of two contents shows.
QByteArray content(char tag, qsizetype size)
{
    QByteArray bytes("[\n");
    for (int i = 0; bytes.size() < size - 8; ++i)
        bytes.append("  \"").append(tag).append(QByteArray::number(i)).append("\",\n");
    bytes.append("  null\n]\n");
    return bytes;
}

// Sets both times of `path` (not of what a link points to) `age` seconds into the past.
bool makeOlder(const QString &path, int age)
{
    struct timespec times[2];
    times[0] = {.tv_sec = std::time(nullptr) - age, .tv_nsec = 0};
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, encoded(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

class AtomicSaveFaultTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void failedSaveKeepsOriginal_data();
    void failedSaveKeepsOriginal();
    void savesWhenThereIsJustEnoughRoom_data();
    void savesWhenThereIsJustEnoughRoom();
    void unconfirmedFolderIsReported();
    void killDuringSavesLeavesOldOrNewBytes();
    void namedTemporaryIsPrivateUntilWritten_data();
    void namedTemporaryIsPrivateUntilWritten();
    void sweepsOldLeftoversOnly_data();
    void sweepsOldLeftoversOnly();
    void sweepsWhatKilledSavesLeft();

private:
    std::optional<QTemporaryDir> dir_;
    QString folder_, target_, source_;
    QByteArray original_, replacement_;
};

void AtomicSaveFaultTest::init()
{
    dir_.emplace();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir(dir_->path()).mkdir("docs"));
    folder_ = dir_->filePath("docs");
    target_ = dir_->filePath("docs/datos.json");
    source_ = dir_->filePath("fuente.json");
    // 200,000 bytes: more than one buffer's worth, as in a measured case of silent truncation.
    original_ = content('o', 50'000);
    replacement_ = content('n', 200'000);
    QVERIFY(writeFile(target_, original_));
    QCOMPARE(::chmod(encoded(target_).constData(), 0640), 0);
    QVERIFY(writeFile(source_, replacement_));
}

void AtomicSaveFaultTest::cleanup()
{
    dir_.reset();
}

void AtomicSaveFaultTest::failedSaveKeepsOriginal_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("message");

    const qsizetype size = content('n', 200'000).size();
    for (bool unnamed : {true, false}) {
        // Without O_TMPFILE the temporary file has a name from the start.
        const QStringList kind = unnamed ? QStringList() : QStringList {"CORVID_SHIM_NO_TMPFILE=1"};
        const char *how = unnamed ? "unnamed" : "named";
        auto row = [&](const char *name, QStringList faults, bool existing = true,
                       const QString &message = diskFull) {
            QTest::addRow("%s temporary, %s", how, name) << kind + faults << existing << message;
        };
        row("no room at all", {"CORVID_SHIM_ROOM=0"});
        row("room for part of one write", {"CORVID_SHIM_ROOM=45056"});
        row("room for all but the last byte", {QString("CORVID_SHIM_ROOM=%1").arg(size - 1)});
        row("no room for the file itself", {"CORVID_SHIM_FAIL=create"});
        row("sync fails", {"CORVID_SHIM_FAIL=fsync"});
        row("rename fails", {"CORVID_SHIM_FAIL=rename"});
        if (unnamed)
            row("naming the file fails", {"CORVID_SHIM_FAIL=link"});
        row("new file, no room", {"CORVID_SHIM_ROOM=1000"}, false);
        // A folder that refuses every fresh name ends the save instead of trying forever.
        row("every name taken", {"CORVID_SHIM_FAIL=exists"}, true,
            QStringLiteral("No se pudo guardar «\u2068datos.json\u2069» (EEXIST)."));
    }
}

void AtomicSaveFaultTest::failedSaveKeepsOriginal()
{
    QFETCH(QStringList, faults);
    QFETCH(bool, existing);
    QFETCH(QString, message);
    if (!existing)
        QVERIFY(QFile::remove(target_));
    const Stamp before = Stamp::of(target_);

    const HelperRun run = runHelper({"save", target_, source_}, shimmed(folder_, faults));
    QCOMPARE(run.output, message);
    QCOMPARE(run.exitCode, 1);
    const QString changes = Stamp::of(target_).differencesFrom(before);
    QVERIFY2(changes.isEmpty(), qPrintable(changes));
    QCOMPARE(entries(folder_), existing ? QStringList {"datos.json"} : QStringList());
}

// The shim's room is exact and its other settings inert unless asked for: the failures above
// come from the faults they name.
void AtomicSaveFaultTest::savesWhenThereIsJustEnoughRoom_data()
{
    QTest::addColumn<QStringList>("settings");
    const QString room = QString("CORVID_SHIM_ROOM=%1").arg(content('n', 200'000).size());
    QTest::newRow("unnamed temporary") << QStringList {room};
    QTest::newRow("named temporary") << QStringList {room, "CORVID_SHIM_NO_TMPFILE=1"};
    QTest::newRow("named temporary, linking would fail")
        << QStringList {room, "CORVID_SHIM_NO_TMPFILE=1", "CORVID_SHIM_FAIL=link"};
}

void AtomicSaveFaultTest::savesWhenThereIsJustEnoughRoom()
{
    QFETCH(QStringList, settings);
    const HelperRun run = runHelper({"save", target_, source_}, shimmed(folder_, settings));
    QCOMPARE(run.output, QString("ok"));
    QCOMPARE(run.exitCode, 0);
    QVERIFY(readFile(target_) == replacement_);
    QCOMPARE(int(modeOf(target_)), 0640);
    QCOMPARE(entries(folder_), QStringList {"datos.json"});
}

// Once renamed, the new bytes are in place; a folder that cannot be synced still fails the save,
// so that the document stays unsaved and the user saves again.
void AtomicSaveFaultTest::unconfirmedFolderIsReported()
{
    const HelperRun run
        = runHelper({"save", target_, source_}, shimmed(folder_, {"CORVID_SHIM_FAIL=dirsync"}));
    QCOMPARE(run.output,
        QString("«\u2068datos.json\u2069» se guardó, pero el disco no confirmó el cambio: vuelva a "
                "guardarlo."));
    QCOMPARE(run.exitCode, 1);
    QVERIFY(readFile(target_) == replacement_);
    QCOMPARE(entries(folder_), QStringList {"datos.json"});
}

void AtomicSaveFaultTest::killDuringSavesLeavesOldOrNewBytes()
{
    // Two large contents of different sizes, saved alternately over the same file.
    const QByteArray a = content('a', 6 << 20), b = content('b', 4 << 20);
    const QString sourceA = dir_->filePath("a.json"), sourceB = dir_->filePath("b.json");
    QVERIFY(writeFile(sourceA, a) && writeFile(sourceB, b));

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    qInfo("random seed %u", seed);

    // Kill at a random moment within one save, after zero, one or two saves have completed.
    double saveMilliseconds = 50;
    int kills = 0, saves = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (kills < 20 && elapsed.elapsed() < 20'000) {
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(CORVID_HELPER, {"loop", target_, sourceA, sourceB});
        QVERIFY(helper.waitForStarted(10000));
        QByteArray output;
        auto waitForLines = [&](int count) {
            while (output.count('\n') < count) {
                if (!helper.waitForReadyRead(10000))
                    return false;
                output += helper.readAllStandardOutput();
            }
            return true;
        };
        QVERIFY2(waitForLines(1) && output.startsWith("ready\n"), output.constData());
        const int completed = kills % 3;
        QElapsedTimer saving;
        saving.start();
        QVERIFY2(waitForLines(1 + completed), output.constData());
        if (completed > 0)
            saveMilliseconds = 0.5 * saveMilliseconds + 0.5 * double(saving.elapsed()) / completed;
        QThread::usleep(random.bounded(quint32(saveMilliseconds * 1000) + 1));

        QCOMPARE(::kill(helper.processId(), SIGKILL), 0);
        QVERIFY(helper.waitForFinished(10000));
        // Killed, not ended by a failed save.
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        output += helper.readAllStandardOutput();
        saves += int(output.count("saved\n"));
        ++kills;

        const QByteArray now = readFile(target_);
        QVERIFY2(now == original_ || now == a || now == b,
            qPrintable(QString("kill %1: torn file of %2 bytes").arg(kills).arg(now.size())));
        QCOMPARE(int(modeOf(target_)), 0640);
        // A commit the kill did not stop may still be finishing (slowly on a loaded machine);
        // what stays is what counts.
        QTRY_COMPARE_WITH_TIMEOUT(entries(folder_), QStringList {"datos.json"}, 10000);
    }
    qInfo("%d kills, %d completed saves", kills, saves);
    QVERIFY(saves > 0);
}

void AtomicSaveFaultTest::namedTemporaryIsPrivateUntilWritten_data()
{
    QTest::addColumn<int>("mode"); // of the file saved over; -1: a new file
    QTest::addColumn<int>("umask");
    QTest::addColumn<bool>("othersFile");
    QTest::addColumn<int>("expected");
    QTest::newRow("0600 file") << 0600 << 022 << false << 0600;
    QTest::newRow("0640 file") << 0640 << 022 << false << 0640;
    QTest::newRow("0644 file, narrow umask") << 0644 << 077 << false << 0644;
    QTest::newRow("new file, umask 022") << -1 << 022 << false << 0644;
    QTest::newRow("new file, umask 077") << -1 << 077 << false << 0600;
    QTest::newRow("another user's 0604 file") << 0604 << 022 << true << 0604;
}

// The temporary file has a name from its creation, so its mode is what any other user sees at
// each step: private from the start, the target's only once every byte is written.
void AtomicSaveFaultTest::namedTemporaryIsPrivateUntilWritten()
{
    QFETCH(int, mode);
    QFETCH(int, umask);
    QFETCH(bool, othersFile);
    QFETCH(int, expected);
    if (othersFile && !isRoot())
        QSKIP("only root may save another user's file and keep its owner");
    if (mode < 0)
        QVERIFY(QFile::remove(target_));
    else
        QCOMPARE(::chmod(encoded(target_).constData(), mode_t(mode)), 0);
    if (othersFile)
        QCOMPARE(::chown(encoded(target_).constData(), nobody, nobody), 0);
    const QString log = dir_->filePath("log");

    const mode_t previous = ::umask(mode_t(umask));
    const HelperRun run = runHelper({"save", target_, source_},
        shimmed(folder_, {"CORVID_SHIM_NO_TMPFILE=1", "CORVID_SHIM_LOG=" + log}));
    ::umask(previous);
    QCOMPARE(run.output, QString("ok"));
    QVERIFY(readFile(target_) == replacement_);
    QCOMPARE(int(modeOf(target_)), expected);
    QCOMPARE(entries(folder_), QStringList {"datos.json"});

    const QStringList events = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(events.size() > 2, qPrintable(events.join(", ")));
    QCOMPARE(events.front(), QString("create excl 0600"));
    const qsizetype lastWrite = events.lastIndexOf(QRegularExpression("write .*"));
    QVERIFY2(lastWrite > 0, qPrintable(events.join(", ")));
    for (qsizetype i = 0; i <= lastWrite; ++i)
        QVERIFY2(events[i].endsWith(" 0600"), qPrintable(events.join(", ")));
    QCOMPARE(events.back(), QString::asprintf("rename %04o", unsigned(expected)));
}

void AtomicSaveFaultTest::sweepsOldLeftoversOnly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<char>("kind"); // f: file, d: folder, l: symbolic link
    QTest::addColumn<int>("age"); // seconds since it was last modified
    QTest::addColumn<bool>("othersFile");
    QTest::addColumn<bool>("removed");
    // clang-format off
    QTest::newRow("leftover of this file") << ".datos.json.corvid-Ab12Cd" << 'f' << 120 << false << true;
    QTest::newRow("leftover of another file") << ".otro.json.corvid-Xy34Zw" << 'f' << 3600 << false << true;
    QTest::newRow("leftover of a hidden file") << "..oculto.corvid-000000" << 'f' << 120 << false << true;
    QTest::newRow("younger than a minute: a save may still be writing it") << ".datos.json.corvid-Ab12Cd" << 'f' << 10 << false << false;
    QTest::newRow("another user's") << ".datos.json.corvid-Ab12Cd" << 'f' << 120 << true << false;
    QTest::newRow("a folder") << ".datos.json.corvid-Ab12Cd" << 'd' << 120 << false << false;
    QTest::newRow("a symbolic link") << ".datos.json.corvid-Ab12Cd" << 'l' << 120 << false << false;
    QTest::newRow("the user's hidden backup") << ".datos.json.backup" << 'f' << 120 << false << false;
    QTest::newRow("not hidden") << "datos.json.corvid-Ab12Cd" << 'f' << 120 << false << false;
    QTest::newRow("suffix too short") << ".datos.json.corvid-Ab12C" << 'f' << 120 << false << false;
    QTest::newRow("suffix too long") << ".datos.json.corvid-Ab12Cde" << 'f' << 120 << false << false;
    QTest::newRow("suffix not letters and digits") << ".datos.json.corvid-Ab-2Cd" << 'f' << 120 << false << false;
    QTest::newRow("no name before the mark") << "..corvid-Ab12Cd" << 'f' << 120 << false << false;
    // clang-format on
}

void AtomicSaveFaultTest::sweepsOldLeftoversOnly()
{
    QFETCH(QString, name);
    QFETCH(char, kind);
    QFETCH(int, age);
    QFETCH(bool, othersFile);
    QFETCH(bool, removed);
    if (othersFile && !isRoot())
        QSKIP("only root may give a file to another user");
    const QString entry = QDir(folder_).filePath(name);
    if (kind == 'd')
        QVERIFY(QDir(folder_).mkdir(name));
    else if (kind == 'l')
        QCOMPARE(::symlink("datos.json", encoded(entry).constData()), 0);
    else
        QVERIFY(writeFile(entry, "restos de un guardado"));
    if (othersFile)
        QCOMPARE(::chown(encoded(entry).constData(), nobody, nobody), 0);
    QVERIFY(makeOlder(entry, age));

    const HelperRun run
        = runHelper({"save", target_, source_}, shimmed(folder_, {"CORVID_SHIM_NO_TMPFILE=1"}));
    QCOMPARE(run.output, QString("ok"));
    QVERIFY(readFile(target_) == replacement_);
    QStringList expected {"datos.json"};
    if (!removed)
        expected.append(name);
    expected.sort();
    QCOMPARE(entries(folder_), expected);
}

// What a save killed on the named path really leaves is what a later save sweeps.
void AtomicSaveFaultTest::sweepsWhatKilledSavesLeft()
{
    const QByteArray a = content('a', 4 << 20), b = content('b', 3 << 20);
    const QString sourceA = dir_->filePath("a.json"), sourceB = dir_->filePath("b.json");
    QVERIFY(writeFile(sourceA, a) && writeFile(sourceB, b));
    const QProcessEnvironment named = shimmed(folder_, {"CORVID_SHIM_NO_TMPFILE=1"});

    // Most kills land while a temporary exists; a few tries find one.
    QStringList left;
    for (int attempt = 0; attempt < 20 && left.isEmpty(); ++attempt) {
        QProcess helper;
        helper.setProcessEnvironment(named);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(CORVID_HELPER, {"loop", target_, sourceA, sourceB});
        QVERIFY(helper.waitForStarted(10000));
        QByteArray output;
        while (output.count("saved\n") < 1) {
            QVERIFY2(helper.waitForReadyRead(10000), output.constData());
            output += helper.readAllStandardOutput();
        }
        QThread::usleep(QRandomGenerator::global()->bounded(20'000u));
        QCOMPARE(::kill(helper.processId(), SIGKILL), 0);
        QVERIFY(helper.waitForFinished(10000));
        left = entries(folder_);
        left.removeOne("datos.json");
    }
    QVERIFY2(!left.isEmpty(), "no kill left a temporary file");
    const QByteArray before = readFile(target_);
    QVERIFY(before == a || before == b);

    // Young, they may belong to a save still writing; a minute on, they are leftovers.
    const HelperRun soon = runHelper({"save", target_, source_}, named);
    QCOMPARE(soon.output, QString("ok"));
    QCOMPARE(entries(folder_), QStringList(left + QStringList {"datos.json"}));
    for (const QString &name : left)
        QVERIFY(makeOlder(QDir(folder_).filePath(name), 61));
    const HelperRun later = runHelper({"save", target_, source_}, named);
    QCOMPARE(later.output, QString("ok"));
    QCOMPARE(entries(folder_), QStringList {"datos.json"});
    QVERIFY(readFile(target_) == replacement_);
}

QTEST_GUILESS_MAIN(AtomicSaveFaultTest)
#include "AtomicSaveFaultTest.moc"

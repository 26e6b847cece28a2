// Saving when the disk fails or the process dies: the original stays byte for byte, or the new
// bytes are complete; never a torn file, never a temporary file left in the folder. The helper
// process saves under a preloaded shim that makes the disk fail (FaultShim.cpp), or is killed.
#include "platform/AtomicSave.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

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

QProcessEnvironment shimmed(const QString &folder, const QStringList &settings)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", CORVID_FAULT_SHIM);
    // In a sanitized build the shim comes before the sanitizer's runtime; that is fine here.
    environment.insert("ASAN_OPTIONS",
        environment.value("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    environment.insert("CORVID_SHIM_DIR", folder);
    for (const QString &setting : settings)
        environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
    return environment;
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
        auto row = [&](const char *name, QStringList faults, bool existing = true) {
            QTest::addRow("%s temporary, %s", how, name) << kind + faults << existing << diskFull;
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
        // A commit the kill did not stop may still be finishing; what stays is what counts.
        QTRY_COMPARE_WITH_TIMEOUT(entries(folder_), QStringList {"datos.json"}, 2000);
    }
    qInfo("%d kills, %d completed saves", kills, saves);
    QVERIFY(saves > 0);
}

QTEST_GUILESS_MAIN(AtomicSaveFaultTest)
#include "AtomicSaveFaultTest.moc"

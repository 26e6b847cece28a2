// The recent files survive the process: names that are not UTF-8 come back as the same bytes,
// and lists stored as plain text still read.
#include "shell/RecentFiles.h"

#include "platform/FileName.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

using namespace corvid;

class RecentFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QSettings(QStringLiteral("Corvid"), QStringLiteral("RecentFiles")).clear(); }
    void namesComeBackAsTheirBytes_data();
    void namesComeBackAsTheirBytes();
    void plainTextListsRead();
};

void RecentFilesTest::namesComeBackAsTheirBytes_data()
{
    QTest::addColumn<QList<QByteArray>>("paths"); // oldest first
    QTest::newRow("one, not UTF-8") << QList<QByteArray> {"/tmp/caf\xE9.json"};
    QTest::newRow("one, UTF-8") << QList<QByteArray> {"/tmp/caf\xC3\xA9.json"};
    QTest::newRow("mixed") << QList<QByteArray> {
        "/tmp/a.json", "/tmp/d\xE9j\xE0/b.json", "/tmp/\xE2\x80\xAE.json", "/tmp/\xFF"};
}

void RecentFilesTest::namesComeBackAsTheirBytes()
{
    QFETCH(QList<QByteArray>, paths);
    QStringList expected;
    {
        RecentFiles recent;
        for (const QByteArray &path : paths) {
            recent.add(FileName::decode(path));
            expected.prepend(FileName::decode(path));
        }
        QCOMPARE(recent.files(), expected);
    }
    // What the next process reads is the file: it is emptied and written back, so that the
    // store reads it again instead of answering from what this process cached.
    QByteArray onDisk;
    {
        QSettings store(QStringLiteral("Corvid"), QStringLiteral("RecentFiles"));
        store.sync();
        QFile file(store.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        onDisk = file.readAll();
        file.close();
        store.clear();
        store.sync();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(onDisk), onDisk.size());
        file.close();
        store.sync();
    }
    RecentFiles later;
    QList<QByteArray> bytes;
    for (const QString &path : later.files())
        bytes.prepend(FileName::encode(path));
    QCOMPARE(bytes, paths);
}

void RecentFilesTest::plainTextListsRead()
{
    for (const QStringList &list : {QStringList {QStringLiteral("/tmp/a.json")},
             QStringList {QStringLiteral("/tmp/a.json"), QStringLiteral("/tmp/ñ.json")}}) {
        QSettings(QStringLiteral("Corvid"), QStringLiteral("RecentFiles"))
            .setValue(QStringLiteral("files"), list);
        QCOMPARE(RecentFiles().files(), list);
    }
}

QTEST_GUILESS_MAIN(RecentFilesTest)
#include "RecentFilesTest.moc"

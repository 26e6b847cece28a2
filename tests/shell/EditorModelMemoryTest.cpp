// Running out of memory for real in a window's commands: a command whose output cannot fit
// under an address-space limit ("Embellecer" writes 50,000 nested arrays with an indent a level,
// about 5 GB), run in a helper process limited to what it uses plus 1 GiB. The command says so,
// its document stays as it was, the other window keeps its unsaved edit, and the process lives.

#include "shell/EditorModel.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <string>

class EditorModelMemoryTest : public QObject
{
    Q_OBJECT

private slots:
    void outOfMemoryIsReported_data();
    void outOfMemoryIsReported();
};

void EditorModelMemoryTest::outOfMemoryIsReported_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Embellecer") << QStringLiteral("beautify");
    QTest::newRow("an edited tree switched to text") << QStringLiteral("text");
}

void EditorModelMemoryTest::outOfMemoryIsReported()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizer's shadow memory does not fit under an address-space limit");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    QSKIP("the sanitizer's shadow memory does not fit under an address-space limit");
#endif
#endif
    QFETCH(QString, command);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("anidado.json"));
    // Indented at its start, so that the tree is written out indented.
    const int depth = 50'000;
    const std::string nested
        = "[\n  " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "\n]\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(nested.data(), qint64(nested.size())), qint64(nested.size()));
    file.close();

    QProcess helper;
    helper.start(
        QStringLiteral(CORVID_MEMORY_LIMIT_HELPER), {path, QStringLiteral("1024"), command});
    QVERIFY(helper.waitForFinished(120'000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(helper.readAllStandardOutput()),
        QStringLiteral("alert: No hay memoria suficiente para completar la operación.\n"
                       "unchanged: yes\n"
                       "other window: yes\n"));
}

QTEST_GUILESS_MAIN(EditorModelMemoryTest)
#include "EditorModelMemoryTest.moc"

// FileName: names that are not UTF-8 survive decoding and encoding byte for byte and reach the
// file they name; shown names are isolated, with no character left that acts instead of shows.
#include "platform/FileName.h"

#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvid;

// Follows a file name through its three forms: the raw bytes the system uses, the QString made by
// decode, and the text made by shown for display. Encoding must undo decoding exactly, so tests
// compare bytes and also create real files and folders with raw system calls, which keeps Qt's own
// name conversion out of the way. Making a path absolute and reading a dropped URL must keep the
// same bytes. The shown form is one-way: several different characters become the same replacement,
// so it cannot lead back to the file.
class FileNameTest : public QObject
{
    Q_OBJECT

private slots:
    void bytesRoundTrip_data();
    void bytesRoundTrip();
    void decodedUTF8IsPlainText();
    void absoluteKeepsEscapedBytes();
    void droppedFileUrls();
    void shownNames_data();
    void shownNames();
};

// No row holds a slash or a NUL byte, since the test also uses the bytes as the name of one real
// file.
void FileNameTest::bytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("Latin-1 é") << QByteArray("caf\xE9.json");
    QTest::newRow("UTF-8 é") << QByteArray("caf\xC3\xA9.json");
    // E2 82 begins a three-byte sequence, but the full stop comes where the third byte should be.
    // Both bytes must be kept without swallowing the full stop.
    QTest::newRow("a cut sequence before ASCII") << QByteArray("a\xE2\x82.json");
    // These are U+D800 and U+DC00 encoded one by one, which UTF-8 forbids. Joining them into one
    // character would change the bytes on the way back.
    QTest::newRow("an encoded surrogate") << QByteArray("\xED\xA0\x80\xED\xB0\x80");
    // C0 AF is a forbidden two-byte form of "/". Decoding it as a slash would turn one name into a
    // path of two components.
    QTest::newRow("overlong slash") << QByteArray("x\xC0\xAFy");
    // The emoji ends in a low surrogate in UTF-16, and the stray byte is decoded to a low
    // surrogate too, so encoding has to pair the first and leave the second alone.
    QTest::newRow("an emoji beside a stray byte") << QByteArray("\xF0\x9F\x98\x80\x80");
    // In ascending order no two neighbours form a valid sequence, so each of the 128 bytes has to
    // survive on its own.
    QTest::newRow("every byte from 0x80") << [] {
        QByteArray all;
        for (int b = 0x80; b <= 0xFF; ++b)
            all.append(char(b));
        return all;
    }();
    QTest::newRow("what looks like an escape, as UTF-8 text")
        << QByteArray("\xEF\xBF\xBD\xE2\x80\xAE");
}

void FileNameTest::bytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    const QString name = FileName::decode(bytes);
    QCOMPARE(FileName::encode(name), bytes);

    // And it reaches that very file, where Qt's own decoding does not.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Joined as bytes, without FileName, so that the file on disk has exactly the name under test.
    const QByteArray onDisk = QFile::encodeName(folder.path()) + '/' + bytes;
    // O_EXCL makes the call fail if the file exists already, so the one found below is the one
    // created here.
    const int fd = ::open(onDisk.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    ::close(fd);
    const QString path = FileName::decode(QFile::encodeName(folder.path())) + u'/' + name;
    QCOMPARE(::access(FileName::encode(path).constData(), F_OK), 0);
    // QTemporaryDir's removal decodes names as Qt does, and would miss it.
    QCOMPARE(::unlink(onDisk.constData()), 0);
}

void FileNameTest::decodedUTF8IsPlainText()
{
    QCOMPARE(FileName::decode("caf\xC3\xA9 \xF0\x9F\x98\x80.json"),
        QStringLiteral("café \U0001F600.json"));
    // A byte that is not UTF-8 becomes U+DC00 plus its value: E9 gives U+DCE9. Valid UTF-8 never
    // decodes to a lone surrogate, so the escape cannot be confused with text.
    QCOMPARE(FileName::decode("caf\xE9"), QStringLiteral("caf") + QChar(0xDCE9));
    // A surrogate that no decoding made is written as the replacement character.
    QCOMPARE(FileName::encode(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")),
        QByteArray("a\xEF\xBF\xBD"
                   "b"));
}

void FileNameTest::absoluteKeepsEscapedBytes()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray rawFolder = QFile::encodeName(folder.path()) + "/d\xE9j\xE0";
    QCOMPARE(::mkdir(rawFolder.constData(), 0700), 0);
    const QString previous = QDir::currentPath();
    // A relative path is resolved against the process's current folder, so that folder has to have
    // bytes outside UTF-8 for the test to cover them.
    QCOMPARE(::chdir(rawFolder.constData()), 0);
    // No folder "sub" is ever made, so "./sub/.." has to be resolved in the text of the path,
    // without asking the disk.
    const QString made = FileName::absolute(FileName::decode("./sub/../caf\xE9.json"));
    // The current folder is restored before the result is compared, because a failing QCOMPARE
    // returns at once and would leave later tests in the wrong place.
    QCOMPARE(::chdir(QFile::encodeName(previous).constData()), 0);
    QCOMPARE(::rmdir(rawFolder.constData()), 0);
    QCOMPARE(FileName::encode(made), rawFolder + "/caf\xE9.json");

    const QString absolute = FileName::decode("/a/./b/../caf\xE9.json");
    QCOMPARE(FileName::encode(FileName::absolute(absolute)), QByteArray("/a/caf\xE9.json"));
}

void FileNameTest::droppedFileUrls()
{
    // As a file manager puts them on the clipboard or in a drop: each byte percent-encoded.
    QMimeData dropped;
    dropped.setData(QStringLiteral("text/uri-list"),
        "file:///tmp/caf%E9%20x.json\r\nfile:///tmp/caf%C3%A9.json\r\n");
    const QList<QUrl> urls = dropped.urls();
    QCOMPARE(urls.size(), 2);
    // %E9 has to become the single byte E9, and %20 a space. Decoding the URL as UTF-8 text would
    // lose the first.
    QCOMPARE(
        FileName::encode(FileName::fromLocalFileUrl(urls[0])), QByteArray("/tmp/caf\xE9 x.json"));
    QCOMPARE(FileName::fromLocalFileUrl(urls[1]), QStringLiteral("/tmp/café.json"));
    // In a URL "#" starts a fragment, "?" a query and "%" an escape. Here they belong to the name
    // and must all come back.
    const QString reserved = QStringLiteral("/tmp/a#b?c%d.json");
    QCOMPARE(FileName::fromLocalFileUrl(QUrl::fromLocalFile(reserved)), reserved);
}

void FileNameTest::shownNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    const auto isolated = [](const QString &inner) { return u'\u2068' + inner + u'\u2069'; };
    QTest::newRow("plain") << QStringLiteral("datos.json")
                           << isolated(QStringLiteral("datos.json"));
    // Left in place, the override would show the tail reversed: "nosj.exe" would look like
    // "exe.json", and a program would pass for a data file.
    QTest::newRow("right-to-left override") << QStringLiteral("factura\u202Enosj.exe")
                                            << isolated(QStringLiteral("factura\uFFFDnosj.exe"));
    // U+2069 would close the isolation that shown opens, and U+2066 would open another one inside
    // it.
    QTest::newRow("a closing isolate cannot end the isolation early")
        << QStringLiteral("a\u2069b\u2066c") << isolated(QStringLiteral("a\uFFFDb\uFFFDc"));
    // Control characters map to their pictures at U+2400 plus the code: a line feed, 0A, gives
    // U+240A. DEL, 7F, is the exception, with its picture at U+2421.
    QTest::newRow("line feed, tab, escape and DEL") << QStringLiteral(
        "a\nb\tc\x1B\x7F") << isolated(QStringLiteral("a\u240Ab\u2409c\u241B\u2421"));
    QTest::newRow("NUL") << QString(QChar(0)) << isolated(QStringLiteral("\u2400"));
    // There are no pictures for the controls from U+0080 to U+009F, so they become the replacement
    // character.
    QTest::newRow("C1 control") << QStringLiteral("a\u0085b")
                                << isolated(QStringLiteral("a\uFFFDb"));
    QTest::newRow("line separator")
        << QStringLiteral("a\u2028b") << isolated(QStringLiteral("a\uFFFDb"));
    // Decoding leaves U+DCE9 in the name, a lone surrogate that is not valid text; it is replaced
    // for display.
    QTest::newRow("a byte that is not UTF-8")
        << FileName::decode("caf\xE9.json") << isolated(QStringLiteral("caf\uFFFD.json"));
    // U+200F is a direction mark but stays, unlike the overrides and isolates. The emoji is a
    // surrogate pair, so replacing surrogates one by one would break it.
    QTest::newRow("Arabic, a mark and an emoji stay")
        << QStringLiteral("\u0645\u0644\u0641\u200F \U0001F600")
        << isolated(QStringLiteral("\u0645\u0644\u0641\u200F \U0001F600"));
}

void FileNameTest::shownNames()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(FileName::shown(name), shown);
}

QTEST_GUILESS_MAIN(FileNameTest)
#include "FileNameTest.moc"

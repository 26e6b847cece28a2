// Opening files: what each kind of file gives, refusals with their messages, delivery on the
// context's thread. Reading never touches the file.
#include "TestFiles.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <platform/DocumentFile.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>

using namespace corvid;
using namespace testfiles;

using ReadResult = std::expected<jsoncore::JSONContent, FileError>;

namespace {

const QString notUTF8
    = QStringLiteral("Línea 1, columna 1: El archivo no está codificado en UTF-8");

// Turns the asynchronous read into a plain call: qWaitFor runs this thread's event loop, through
// which the callback arrives, for up to 10 seconds. The result has two layers: nullopt means that
// nothing was delivered, while a refused file is a delivered ReadResult that holds a FileError.
std::optional<ReadResult> readThroughContext(const QString &path)
{
    // The callback writes into a local variable, so no delivery may come after this function
    // returns. After a timeout the context goes away with the function, which rules out a late
    // one.
    QObject context;
    std::optional<ReadResult> result;
    DocumentFile::readContent(path, &context, [&](ReadResult r) { result = std::move(r); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
        return std::nullopt;
    return result;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, with each _data function once before
// the rows of its test. The tests share one temporary folder and keep apart by using different
// file names, so a new test needs names of its own.
class DocumentFileReadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void opensEachKindOfFile_data();
    void opensEachKindOfFile();
    void refusesWithMessage_data();
    void refusesWithMessage();
    void readsPastTheReportedSize();
    void readsLargeFileExactly();

    void deliversOnContextThread_data();
    void deliversOnContextThread();
    void deliversNothingOnceContextIsGone();

private:
    // Deletes the folder when the test object is destroyed, after cleanupTestCase has run.
    QTemporaryDir dir_;
    QString path(const QString &name) const { return dir_.filePath(name); }
};

void DocumentFileReadTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    // The unprivileged helper must reach the files inside.
    QVERIFY(QFile::setPermissions(dir_.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther));
}

// refusesWithMessage_data takes the execute permission from "privada", and without it an ordinary
// user cannot remove what is inside. If that folder was not created, the call fails and its result
// is ignored.
void DocumentFileReadTest::cleanupTestCase()
{
    // So that the folder can be removed.
    QFile::setPermissions(path("privada"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// isUTF8 decides whether the read succeeds at all. parses counts only when it does: text that is
// valid UTF-8 but not JSON is still delivered, with a parse error in place of a tree.
void DocumentFileReadTest::opensEachKindOfFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isUTF8");
    QTest::addColumn<bool>("parses");

    // Splits each code unit by hand, so the result doesn't depend on the machine's byte order:
    // U+00E9 gives E9 00 in little endian and 00 E9 in big endian. It stops at the first zero
    // unit.
    auto utf16 = [](const char16_t *text, bool bigEndian) {
        QByteArray bytes;
        for (const char16_t *c = text; *c; ++c) {
            char high = char(*c >> 8), low = char(*c & 0xff);
            bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
        }
        return bytes;
    };

    // clang-format off
    QTest::newRow("UTF-8") << QByteArray("{\"a\": \"caf\xc3\xa9\"}\n") << true << true;
    // The BOM must still be there in the text given back, since all the bytes are compared, and
    // yet not hinder the parser.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xef\xbb\xbf{\"a\": 1}") << true << true;
    QTest::newRow("CR LF, tabs, trailing spaces") << QByteArray("{\r\n\t\"a\": 1   \r\n}  \r\n") << true << true;
    // A success with zero bytes: text() must still give a value, of size 0, along with a parse
    // error.
    QTest::newRow("empty") << QByteArray() << true << false;
    QTest::newRow("only white space") << QByteArray(" \n\t\r\n") << true << false;
    QTest::newRow("invalid JSON") << QByteArray("{\"a\": }") << true << false;
    // The length is explicit because QByteArray would otherwise stop at the NUL: [ " a NUL b " ]
    // makes 7 bytes.
    QTest::newRow("NUL inside a string") << QByteArray("[\"a\0b\"]", 7) << true << false;
    // ASCII in UTF-16 without a BOM is valid UTF-8, NUL bytes included: a grammar error.
    QTest::newRow("UTF-16 LE, no BOM, ASCII") << utf16(u"{\"a\":1}", false) << true << false;
    // The BOM comes out as FF FE here and as FE FF in the next row; neither byte can occur in
    // UTF-8.
    QTest::newRow("UTF-16 LE with BOM") << utf16(u"\uFEFF{\"a\":1}", false) << false << false;
    QTest::newRow("UTF-16 BE with BOM") << utf16(u"\uFEFF{\"a\":1}", true) << false << false;
    // E9 opens a three-byte sequence in UTF-8, but the byte after it is 00. The accent is what
    // tells this row from the ASCII one above, which passes as UTF-8.
    QTest::newRow("UTF-16 LE, no BOM, accent") << utf16(u"[\"\u00e9\"]", false) << false << false;
    QTest::newRow("Latin-1") << QByteArray("{\"a\": \"caf\xe9\"}") << false << false;
    // 89 is a continuation byte with no lead byte before it. The length of 16 keeps the NULs and
    // what follows them.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << false << false;
    // C3 announces one more byte and the file ends. In the next row E2 82 lacks its third byte and
    // a quote comes instead.
    QTest::newRow("UTF-8 cut at the end") << QByteArray("{\"a\": \"caf\xc3") << false << false;
    QTest::newRow("UTF-8 cut inside") << QByteArray("[\"\xe2\x82\", 1]") << false << false;
    // C0 AF would decode to 2F, a slash, which must be written as one byte.
    QTest::newRow("overlong encoding") << QByteArray("[\"\xc0\xaf\"]") << false << false;
    // ED A0 80 would decode to U+D800, a surrogate, which UTF-8 excludes.
    QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]") << false << false;
    // F4 90 80 80 would decode to U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("[\"\xf4\x90\x80\x80\"]") << false << false;
    // clang-format on
}

void DocumentFileReadTest::opensEachKindOfFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isUTF8);
    QFETCH(bool, parses);
    const QString file = path("abrir.json");
    QVERIFY(writeFile(file, bytes));
    // Taken after the write, so that a difference found at the end comes from the read and not
    // from preparing the file.
    const Stamp before = Stamp::of(file);

    auto result = readThroughContext(file);
    QVERIFY2(result, "readContent never delivered");
    if (isUTF8) {
        // The message is built only when it is needed: error() of a value is undefined.
        if (!result->has_value())
            QFAIL(qPrintable(result->error().message));
        const auto text = (*result)->text();
        QVERIFY(text);
        // Byte for byte: line endings, trailing spaces and BOM must come back as they were on
        // disk.
        QCOMPARE(QByteArray(text->data(), qsizetype(text->size())), bytes);
        // Exactly one of the two is present: a tree when the text parses, a parse error when it
        // doesn't.
        QCOMPARE((*result)->tree().has_value(), parses);
        QCOMPARE((*result)->parseError().has_value(), !parses);
    } else {
        QVERIFY(!result->has_value());
        QCOMPARE(result->error().message, notUTF8);
    }
    const QString changes = Stamp::of(file).differencesFrom(before);
    QVERIFY2(changes.isEmpty(), qPrintable(changes));
}

// Creates every file the rows name, once for all of them. The expected messages name just the last
// part of the path, and for a link its own name, not that of its target.
void DocumentFileReadTest::refusesWithMessage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("unprivileged");

    QVERIFY(writeFile(path("normal.json"), "{}"));
    QVERIFY(QDir(dir_.path()).mkdir("carpeta.json"));
    QVERIFY(QFile::link(path("carpeta.json"), path("enlace")));
    QVERIFY(QFile::link(path("no-existe.json"), path("roto.json")));
    // Two links that point at each other, so following either one never reaches a file. The first
    // can be created before the second exists, since a link's target isn't checked.
    QVERIFY(QFile::link(path("bucle-b.json"), path("bucle.json")));
    QVERIFY(QFile::link(path("bucle.json"), path("bucle-b.json")));
    QCOMPARE(::mkfifo(encoded(path("tubo.json")).constData(), 0644), 0);
    QVERIFY(writeFile(path("secreto.json"), "{\"clave\": 1}"));
    QVERIFY(QFile::setPermissions(path("secreto.json"), {}));
    QVERIFY(QDir(dir_.path()).mkdir("privada"));
    // The file must be written before the folder loses its execute permission; afterwards an
    // ordinary user can't reach anything inside.
    QVERIFY(writeFile(path("privada/datos.json"), "{}"));
    QVERIFY(QFile::setPermissions(path("privada"), QFile::ReadOwner | QFile::WriteOwner));

    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(socketFd >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = encoded(path("enchufe.json"));
    // Strictly less, which leaves room for the final NUL; the zeroed address supplies it.
    QVERIFY(std::size_t(socketPath.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    // bind is what creates the entry in the folder, and the entry stays there after the descriptor
    // is closed.
    QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(socketFd);

    // clang-format off
    QTest::newRow("missing") << path("ausente.json") << "No se encontró el archivo «ausente.json»." << false;
    QTest::newRow("missing folder") << path("nada/datos.json") << "No se encontró el archivo «datos.json»." << false;
    // The parent is a regular file, so the path can't exist; it gets the same message as a missing
    // file.
    QTest::newRow("under a file") << path("normal.json/datos.json") << "No se encontró el archivo «datos.json»." << false;
    QTest::newRow("dangling link") << path("roto.json") << "No se encontró el archivo «roto.json»." << false;
    QTest::newRow("folder") << path("carpeta.json") << "«carpeta.json» es una carpeta, no un archivo." << false;
    QTest::newRow("link to a folder") << path("enlace") << "«enlace» es una carpeta, no un archivo." << false;
    QTest::newRow("FIFO") << path("tubo.json") << "«tubo.json» es una tubería con nombre, no un archivo." << false;
    QTest::newRow("device") << "/dev/null" << "«null» es un dispositivo, no un archivo." << false;
    QTest::newRow("socket") << path("enchufe.json") << "«enchufe.json» es un socket, no un archivo." << false;
    QTest::newRow("link loop") << path("bucle.json") << "«bucle.json» es un enlace simbólico que no lleva a ningún archivo." << false;
    QTest::newRow("unreadable") << path("secreto.json") << "No tiene permiso para abrir «secreto.json»." << true;
    QTest::newRow("unreadable folder") << path("privada/datos.json") << "No tiene permiso para abrir «datos.json»." << true;
    // clang-format on
}

// Checks the message by one of two routes: a helper process, which prints it and exits with 1, or
// readBytes called on a worker thread of this process.
void DocumentFileReadTest::refusesWithMessage()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(bool, unprivileged);
    const Stamp before = Stamp::of(file);

    if (unprivileged) {
        // As root every permission check passes: the helper drops to an ordinary user.
        const HelperRun run = runHelper(testfiles::unprivileged({"read", file}));
        QCOMPARE(run.output, message);
        QCOMPARE(run.exitCode, 1);
    } else {
        // On a worker, so that a read that blocks (on the FIFO) fails the test instead of hanging
        // it.
        auto future = QtConcurrent::run([file] { return DocumentFile::readBytes(file); });
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 5000)) {
            // Unblock it: a writer that opens and closes ends a reader's wait.
            int writer = ::open(encoded(file).constData(), O_WRONLY | O_NONBLOCK);
            // With O_NONBLOCK the open fails at once if no reader is waiting, instead of blocking
            // this thread as well.
            if (writer >= 0)
                ::close(writer);
            // The worker has to end before the test fails and returns, or it would stay blocked in
            // the pool.
            future.waitForFinished();
            QFAIL("readBytes blocked");
        }
        auto result = future.result();
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().message, message);
    }
    const QString changes = Stamp::of(file).differencesFrom(before);
    QVERIFY2(changes.isEmpty(), qPrintable(changes));
}

// /proc reports size 0 for files with content, as a file that grows while being read would.
void DocumentFileReadTest::readsPastTheReportedSize()
{
    struct stat status;
    QCOMPARE(::stat("/proc/self/status", &status), 0);
    // Makes sure of the premise: with a size other than 0 the test would prove nothing about
    // reading past it.
    QCOMPARE(status.st_size, off_t(0));
    auto bytes = DocumentFile::readBytes("/proc/self/status");
    QVERIFY(bytes.has_value());
    QVERIFY(bytes->starts_with("Name:"));
    // Found further down, so more than the start was read. The line break keeps "PPid:" from
    // matching.
    QVERIFY(bytes->find("\nPid:") != std::string::npos);
}

void DocumentFileReadTest::readsLargeFileExactly()
{
    // 24 MB of distinct lines: a lost, repeated or reordered chunk shows.
    QByteArray bytes;
    bytes.reserve(24 << 20);
    bytes.append("[\n");
    // The size is checked before each line is added, so the text passes 24 << 20 (25,165,824
    // bytes) by less than one line, plus the ending.
    for (int i = 0; bytes.size() < (24 << 20); ++i)
        bytes.append("  ").append(QByteArray::number(i)).append(",\n");
    // A last element with no comma after it, since JSON allows none before the closing bracket;
    // the tree check below depends on it.
    bytes.append("  0\n]\n");
    const QString file = path("grande.json");
    QVERIFY(writeFile(file, bytes));

    auto result = readThroughContext(file);
    QVERIFY(result && result->has_value());
    const auto text = (*result)->text();
    QVERIFY(text && text->size() == std::size_t(bytes.size()));
    QVERIFY(*text == std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QVERIFY((*result)->tree());
    QVERIFY(QFile::remove(file));
}

// Both directions, each with the context on either thread.
void DocumentFileReadTest::deliversOnContextThread_data()
{
    QTest::addColumn<bool>("reading");
    QTest::addColumn<bool>("contextInOtherThread");
    QTest::newRow("read, context on this thread") << true << false;
    QTest::newRow("read, context on another thread") << true << true;
    QTest::newRow("write, context on this thread") << false << false;
    QTest::newRow("write, context on another thread") << false << true;
}

void DocumentFileReadTest::deliversOnContextThread()
{
    QFETCH(bool, reading);
    QFETCH(bool, contextInOtherThread);
    const QString file = path("entrega.json");
    QVERIFY(writeFile(file, "[1, 2]"));

    QThread other;
    // On the heap and without a parent: an object with a parent can't be moved to another thread,
    // and this one has to be deleted on the thread it lives in.
    auto *context = new QObject;
    if (contextInOtherThread) {
        other.start();
        context->moveToThread(&other);
    }
    // Also when a check fails: a running QThread must not be destroyed.
    auto release = qScopeGuard([&] {
        if (contextInOtherThread) {
            QMetaObject::invokeMethod(context, [context] { delete context; });
            other.quit();
            other.wait();
        } else {
            delete context;
        }
    });
    // Atomic because the callback may run on the other thread while this one reads them.
    std::atomic<QThread *> deliveredOn = nullptr;
    std::atomic<int> deliveries = 0;
    std::atomic<bool> succeeded = false;
    auto record = [&](bool success) {
        deliveredOn = QThread::currentThread();
        succeeded = success;
        // Counted last: once the test sees 1, the thread and the outcome are already stored.
        ++deliveries;
    };
    if (reading)
        DocumentFile::readContent(file, context, [&](ReadResult r) { record(r.has_value()); });
    else
        DocumentFile::writeContent(file, jsoncore::JSONContent(std::string("[3]")), context,
            [&](std::expected<void, FileError> r) { record(r.has_value()); });
    // Never from within the call, even when the worker is quick. (Another thread's context may
    // be served at any moment.)
    if (!contextInOtherThread)
        QCOMPARE(deliveries.load(), 0);
    QTRY_COMPARE(deliveries.load(), 1);
    QVERIFY(succeeded);
    QCOMPARE(deliveredOn.load(), contextInOtherThread ? &other : QThread::currentThread());
    // By the time the callback reports success, the new content must be readable in the file.
    if (!reading)
        QCOMPARE(readFile(file), QByteArray("[3]"));

    // Exactly once.
    QTest::qWait(20);
    QCOMPARE(deliveries.load(), 1);
}

void DocumentFileReadTest::deliversNothingOnceContextIsGone()
{
    const QString source = path("origen.json"), target = path("destino.json");
    QVERIFY(writeFile(source, "{\"a\": 1}"));
    // Old content that differs from the new, so the last check can tell that the save took place.
    QVERIFY(writeFile(target, "viejo"));
    bool delivered = false;
    {
        // No event loop runs between the two calls and the end of this block, so the context is
        // gone before either result could be delivered on this thread.
        QObject context;
        DocumentFile::readContent(source, &context, [&](ReadResult) { delivered = true; });
        // Not valid JSON, and saved as it stands: the write doesn't depend on the text parsing.
        DocumentFile::writeContent(target, jsoncore::JSONContent(std::string("nuevo")), &context,
            [&](std::expected<void, FileError>) { delivered = true; });
    }
    // Both jobs must have ended first; otherwise a missing delivery could just mean that a job was
    // still running, and the target might not be written yet.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::sendPostedEvents();
    QTest::qWait(20);
    QVERIFY(!delivered);
    // The save itself is not abandoned with the window.
    QCOMPARE(readFile(target), QByteArray("nuevo"));
}

// Creates a QCoreApplication, whose event loop the waits above need, and requires no display.
QTEST_GUILESS_MAIN(DocumentFileReadTest)
#include "DocumentFileReadTest.moc"

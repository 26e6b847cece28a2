// FileReader: what each kind of file gives, refusals with their messages, large and growing
// files, the reads started ahead, delivery on the context's thread. Reading never touches the
// file.
#include "platform/FileReader.h"

#include "ContextDelivery.h"
#include "platform/FileDescriptor.h"
#include "platform/FileName.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "TestFiles.h"

using namespace corvid;
using namespace testfiles;

using ReadResult = std::expected<jsoncore::JSONContent, FileError>;

// Runs FileReader against real files in one temporary folder and compares text, tree, error
// message and offered repair. Most reads go through two helpers that start an asynchronous read
// and run the event loop until its callback arrives; refusals call the blocking readBytes on a
// worker thread, or in a separate process when root's rights would hide them. Stamps taken before
// and after show whether a read altered the file. The tests of reading ahead watch the file being
// closed, so that they can change it at a known moment. This declaration lets the repair travel in
// a data column.
Q_DECLARE_METATYPE(FileError::Repair)

namespace {

// Only the start of the message, for tests where the position that follows varies with the row.
const QString notUTF8
    = QStringLiteral("El archivo no está codificado en UTF-8: byte no válido en ");

// The result has two layers: an empty optional means that no callback came within 10 seconds,
// while the expected inside tells a successful read from a refused one. Callers have to check the
// outer layer first. The wait runs this thread's event loop, without which the callback could not
// be delivered here. After a timeout the context dies with the function, so that a late result is
// not written into a variable that is gone.
std::optional<ReadResult> readThroughContext(const QString &path)
{
    QObject context;
    std::optional<ReadResult> result;
    FileReader::readContent(path, &context, [&](ReadResult r) { result = std::move(r); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
        return std::nullopt;
    return result;
}

// Works as readThroughContext does, but asks for a copy mended in the given way instead of a
// refusal.
std::optional<ReadResult> readRepairedThroughContext(const QString &path, FileError::Repair repair)
{
    QObject context;
    std::optional<ReadResult> result;
    FileReader::readRepaired(path, repair, &context, [&](ReadResult r) { result = std::move(r); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
        return std::nullopt;
    return result;
}

// Distinct lines up to `size` bytes, as a JSON array: a lost, repeated or reordered piece shows.
QByteArray numberedLines(qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size);
    bytes.append("[\n");
    // Stopping 16 bytes short leaves room for the ending. The last round starts at most at size -
    // 17; with a seven-digit number it adds 11 bytes and reaches size - 6, and the final element
    // then ends at size - 3, still leaving a byte of padding before the two closing ones.
    for (int i = 0; bytes.size() < size - 16; ++i)
        bytes.append("  ").append(QByteArray::number(i)).append(",\n");
    // The last element has no comma after it, which keeps the array valid JSON.
    bytes.append("  0");
    // Spaces before the closing bracket are legal in JSON and bring the text to the exact size
    // asked for.
    bytes.append(size - bytes.size() - 2, ' ');
    bytes.append("]\n");
    return bytes;
}

// Drops the file's pages from the page cache, as after a reboot; false if they stay.
bool evict(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    // Only clean pages go: the written ones reach the disk first.
    bool evicted = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    char byte;
    iovec vector {&byte, 1};
    // The advice to drop pages may go unheeded, so it is checked: a read with RWF_NOWAIT fails
    // with EAGAIN when the data would have to come from the disk. If the byte is read, the page is
    // still cached; any other error, such as a file system without this flag, counts as not
    // evicted too.
    evicted = evicted && ::preadv2(fd, &vector, 1, 0, RWF_NOWAIT) < 0 && errno == EAGAIN;
    ::close(fd);
    return evicted;
}

// Waits until a reader has closed the file, which it does once it has every byte.
class CloseWatch
{
public:
    // Has to exist before the read starts, since inotify does not report what happened earlier.
    // IN_CLOSE_NOWRITE covers descriptors that were not open for writing, so the close that ends a
    // write of the file does not count.
    explicit CloseWatch(const QString &path)
        : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
        , watch_(::inotify_add_watch(fd_, encoded(path).constData(), IN_CLOSE_NOWRITE))
    { }
    // Closing the inotify descriptor also removes its watch.
    ~CloseWatch() { ::close(fd_); }
    // The object owns the descriptor; a copy would close it a second time.
    CloseWatch(const CloseWatch &) = delete;
    CloseWatch &operator=(const CloseWatch &) = delete;

    bool isValid() const { return fd_ >= 0 && watch_ >= 0; }
    // Returns true if a close has already been queued or comes within the time given; a timeout
    // and a failed poll both return false.
    bool waitForClose(int timeoutMs = 10000)
    {
        pollfd ready {fd_, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) != 1)
            return false;
        // The kernel writes inotify_event structures here, hence the alignment. Their contents are
        // not examined: the arrival of an event is enough.
        alignas(inotify_event) char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    // Declared before watch_ because members are initialised in this order, and adding the watch
    // needs the descriptor.
    int fd_;
    int watch_;
};

} // namespace

class FileReaderTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot before the first test and cleanupTestCase after the last.
    void initTestCase();
    void cleanupTestCase();

    void opensEachKindOfFile_data();
    void opensEachKindOfFile();
    void refusesWithMessage_data();
    void refusesWithMessage();
    void readsPastTheReportedSize();
    void readsAFileNamedInAnyBytes();
    void notUTF8OpensAsARepairedCopy_data();
    void notUTF8OpensAsARepairedCopy();
    void readsLargeFileExactly_data();
    void readsLargeFileExactly();

    void readAheadIsTakenOnce_data();
    void readAheadIsTakenOnce();
    void readAheadFailsAsAReadDoes_data();
    void readAheadFailsAsAReadDoes();

    void deliversOnContextThread_data();
    void deliversOnContextThread();
    void deliversNothingOnceContextIsGone();

private:
    // Shared by all the tests, so each uses file names of its own or writes its file anew before
    // reading.
    QTemporaryDir dir_;
    QString path(const QString &name) const { return dir_.filePath(name); }
};

// QTemporaryDir creates its folder for the owner alone, which would stop the helper at the folder
// instead of at the file under test.
void FileReaderTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    // The unprivileged helper must reach the files inside.
    QVERIFY(QFile::setPermissions(dir_.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther));
}

// The data of refusesWithMessage takes the execute permission from this folder, and without it the
// file inside cannot be deleted. If that data was never built, the folder does not exist and the
// call merely returns false.
void FileReaderTest::cleanupTestCase()
{
    // So that the folder can be removed.
    QFile::setPermissions(path("privada"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The two flags describe three outcomes: text with a tree, text with a parse error, and no content
// at all but an error that offers a repair. Text that is valid UTF-8 opens even if it is not JSON.
void FileReaderTest::opensEachKindOfFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isUTF8");
    QTest::addColumn<bool>("parses");

    // Writes each unit as two bytes in the order asked for, and stops at the terminating zero. A
    // byte order mark is written only if the text itself begins with U+FEFF.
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
    // The text is compared with all the bytes, so the mark has to be kept, and it must not stop
    // the parser.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xef\xbb\xbf{\"a\": 1}") << true << true;
    QTest::newRow("CR LF, tabs, trailing spaces") << QByteArray("{\r\n\t\"a\": 1   \r\n}  \r\n") << true << true;
    QTest::newRow("empty") << QByteArray() << true << false;
    QTest::newRow("only white space") << QByteArray(" \n\t\r\n") << true << false;
    QTest::newRow("invalid JSON") << QByteArray("{\"a\": }") << true << false;
    // The length is given because the constructor would otherwise stop at the NUL. The seven bytes
    // are the two brackets, the two quotation marks, a, NUL and b.
    QTest::newRow("NUL inside a string") << QByteArray("[\"a\0b\"]", 7) << true << false;
    // ASCII in UTF-16 without a BOM is valid UTF-8, NUL bytes included: a grammar error.
    QTest::newRow("UTF-16 LE, no BOM, ASCII") << utf16(u"{\"a\":1}", false) << true << false;
    QTest::newRow("UTF-16 LE with BOM") << utf16(u"\uFEFF{\"a\":1}", false) << false << false;
    QTest::newRow("UTF-16 BE with BOM") << utf16(u"\uFEFF{\"a\":1}", true) << false << false;
    // In little endian é is E9 00. E9 announces a three-byte sequence and 00 cannot continue one,
    // so this row is not valid UTF-8, unlike the ASCII one without a mark.
    QTest::newRow("UTF-16 LE, no BOM, accent") << utf16(u"[\"\u00e9\"]", false) << false << false;
    QTest::newRow("Latin-1") << QByteArray("{\"a\": \"caf\xe9\"}") << false << false;
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << false << false;
    QTest::newRow("UTF-8 cut at the end") << QByteArray("{\"a\": \"caf\xc3") << false << false;
    // E2 82 needs a third byte and meets the quotation mark. The rows after it have complete
    // sequences that UTF-8 forbids: C0 AF is a long form of "/", ED A0 80 is U+D800, and F4 90 80
    // 80 is U+110000, one past the last code point.
    QTest::newRow("UTF-8 cut inside") << QByteArray("[\"\xe2\x82\", 1]") << false << false;
    QTest::newRow("overlong encoding") << QByteArray("[\"\xc0\xaf\"]") << false << false;
    QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]") << false << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("[\"\xf4\x90\x80\x80\"]") << false << false;
    // clang-format on
}

void FileReaderTest::opensEachKindOfFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isUTF8);
    QFETCH(bool, parses);
    const QString file = path("abrir.json");
    QVERIFY(writeFile(file, bytes));
    // Taken after the write and before the read, so that a difference found at the end comes from
    // the read.
    const Stamp before = Stamp::of(file);

    auto result = readThroughContext(file);
    QVERIFY2(result, "readContent never delivered");
    if (isUTF8) {
        // The message is built only when it is needed: error() of a value is undefined.
        if (!result->has_value())
            QFAIL(qPrintable(result->error().message));
        const auto text = (*result)->text();
        QVERIFY(text);
        QCOMPARE(QByteArray(text->data(), qsizetype(text->size())), bytes);
        QCOMPARE((*result)->tree().has_value(), parses);
        // Exactly one of tree and parse error is present: a text that fails to parse must say why.
        QCOMPARE((*result)->parseError().has_value(), !parses);
    } else {
        QVERIFY(!result->has_value());
        // The mark alone decides. UTF-16 without one is treated as damaged UTF-8 and is offered
        // the replacement of invalid bytes, not a conversion.
        const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
        QCOMPARE(result->error().repair,
            utf16 ? FileError::Repair::convertUTF16 : FileError::Repair::replaceInvalidUTF8);
        if (utf16)
            QCOMPARE(result->error().message, FileError::utf16().message);
        else
            QVERIFY2(
                result->error().message.startsWith(notUTF8), qPrintable(result->error().message));
    }
    const QString changes = Stamp::of(file).differencesFrom(before);
    QVERIFY2(changes.isEmpty(), qPrintable(changes));
}

// Prepares one path for each reason to refuse. A failed QVERIFY here returns before the rows are
// added, so the set-up has to succeed as a whole.
void FileReaderTest::refusesWithMessage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("unprivileged");

    QVERIFY(writeFile(path("normal.json"), "{}"));
    QVERIFY(QDir(dir_.path()).mkdir("carpeta.json"));
    QVERIFY(QFile::link(path("carpeta.json"), path("enlace")));
    QVERIFY(QFile::link(path("no-existe.json"), path("roto.json")));
    // Two links that point at each other make the loop. The first is created while its target does
    // not exist yet, which a symbolic link allows.
    QVERIFY(QFile::link(path("bucle-b.json"), path("bucle.json")));
    QVERIFY(QFile::link(path("bucle.json"), path("bucle-b.json")));
    QCOMPARE(::mkfifo(encoded(path("tubo.json")).constData(), 0644), 0);
    QVERIFY(writeFile(path("secreto.json"), "{\"clave\": 1}"));
    QVERIFY(QFile::setPermissions(path("secreto.json"), {}));
    QVERIFY(QDir(dir_.path()).mkdir("privada"));
    QVERIFY(writeFile(path("privada/datos.json"), "{}"));
    // Done after the file inside was written. Read and write without execute lets the folder be
    // listed but not passed through, so opening the file fails although its own mode would allow
    // it.
    QVERIFY(QFile::setPermissions(path("privada"), QFile::ReadOwner | QFile::WriteOwner));

    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(socketFd >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = encoded(path("enchufe.json"));
    // Strictly less, so that a zero byte is left after the path; the structure was zeroed when it
    // was declared.
    QVERIFY(std::size_t(socketPath.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    // Binding is what creates the socket's file, which stays on disk after the descriptor is
    // closed.
    QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(socketFd);

    // clang-format off
    QTest::newRow("missing") << path("ausente.json") << "No se encontró el archivo «\u2068ausente.json\u2069»." << false;
    QTest::newRow("missing folder") << path("nada/datos.json") << "No se encontró el archivo «\u2068datos.json\u2069»." << false;
    QTest::newRow("under a file") << path("normal.json/datos.json") << "No se encontró el archivo «\u2068datos.json\u2069»." << false;
    QTest::newRow("dangling link") << path("roto.json") << "No se encontró el archivo «\u2068roto.json\u2069»." << false;
    QTest::newRow("folder") << path("carpeta.json") << "«\u2068carpeta.json\u2069» es una carpeta, no un archivo." << false;
    QTest::newRow("link to a folder") << path("enlace") << "«\u2068enlace\u2069» es una carpeta, no un archivo." << false;
    QTest::newRow("FIFO") << path("tubo.json") << "«\u2068tubo.json\u2069» es una tubería con nombre, no un archivo." << false;
    // The name shown is the last component of the path, here "null".
    QTest::newRow("device") << "/dev/null" << "«\u2068null\u2069» es un dispositivo, no un archivo." << false;
    QTest::newRow("socket") << path("enchufe.json") << "«\u2068enchufe.json\u2069» es un socket, no un archivo." << false;
    QTest::newRow("link loop") << path("bucle.json") << "«\u2068bucle.json\u2069» es un enlace simbólico que no lleva a ningún archivo." << false;
    QTest::newRow("unreadable") << path("secreto.json") << "No tiene permiso para abrir «\u2068secreto.json\u2069»." << true;
    QTest::newRow("unreadable folder") << path("privada/datos.json") << "No tiene permiso para abrir «\u2068datos.json\u2069»." << true;
    // clang-format on
}

void FileReaderTest::refusesWithMessage()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(bool, unprivileged);
    const Stamp before = Stamp::of(file);

    if (unprivileged) {
        // As root every permission check passes: the helper drops to an ordinary user.
        const HelperRun run = runHelper(testfiles::unprivileged({"read", file}));
        // For a refused read the helper prints the message where it would print "ok" and the size,
        // and exits with 1; a usage or setup error would give 2.
        QCOMPARE(run.output, message);
        QCOMPARE(run.exitCode, 1);
    } else {
        // On a worker, so that a read that blocks (on the FIFO) fails the test instead of hanging
        // it.
        auto future = QtConcurrent::run([file] { return FileReader::readBytes(file); });
        // The loop polls the future while the read runs on another thread, so a blocked read costs
        // five seconds here and not the whole run.
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 5000)) {
            // Unblock it: a writer that opens and closes ends a reader's wait.
            int writer = ::open(encoded(file).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            // The worker has to end before this function returns, or it would go on running during
            // the tests that follow.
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
void FileReaderTest::readsAFileNamedInAnyBytes()
{
    // A name that is not UTF-8 reaches its file (Qt's own decoding of it would not).
    const QByteArray raw = QFile::encodeName(dir_.path()) + "/caf\xE9.json";
    {
        // The inner scope closes the descriptor, so the file is complete and no longer open for
        // writing when it is read.
        FileDescriptor fd(::open(raw.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        QVERIFY(fd);
        QCOMPARE(::write(fd.get(), "[1]", 3), ssize_t(3));
    }
    // Removed by its raw name on leaving the test, also after a failed check, because the
    // temporary folder's own clean-up would not find such a name.
    const auto removeIt = qScopeGuard([&] { ::unlink(raw.constData()); });
    const QString path = FileName::decode(raw);
    auto result = readThroughContext(path);
    QVERIFY(result);
    if (!result->has_value())
        QFAIL(qPrintable(result->error().message));
    QCOMPARE((*result)->text(), std::string_view("[1]"));
    // And a read ahead of it is taken by its name.
    FileReader::readAhead({path});
    // Opens the file a second time, now with a read of it already started, and has to succeed as
    // before.
    result = readThroughContext(path);
    QVERIFY(result && result->has_value());
}

void FileReaderTest::notUTF8OpensAsARepairedCopy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<FileError::Repair>("repair");
    QTest::addColumn<QByteArray>("repaired");
    const QString notUTF8At = QStringLiteral(
        "El archivo no está codificado en UTF-8: byte no válido en la línea %1, columna %2.");
    // A download cut on line 11, in the middle of "é".
    QByteArray truncated = "[\n";
    for (int i = 0; i < 9; ++i)
        truncated += "\n";
    truncated += "    \"caf\xC3";
    // The cut byte is replaced by U+FFFD and everything before it stays. The repaired text may
    // still be invalid JSON, as it is here.
    QTest::newRow("cut short on line 11")
        << truncated << notUTF8At.arg(11).arg(9) << FileError::Repair::replaceInvalidUTF8
        << truncated.chopped(1) + "\xEF\xBF\xBD";
    // Columns count characters, not bytes: the three bytes of "€" are one column, which puts E9 in
    // column 9, where counting bytes would give 11. The message reports the first bad byte, while
    // the repair replaces both.
    QTest::newRow("Latin-1 after multi-byte text")
        << QByteArray("{\"\xE2\x82\xAC\": \"d\xE9j\xE0\"}") << notUTF8At.arg(1).arg(9)
        << FileError::Repair::replaceInvalidUTF8
        << QByteArray("{\"\xE2\x82\xAC\": \"d\xEF\xBF\xBDj\xEF\xBF\xBD\"}");
    // The repair drops the mark and turns é from E9 00 into C3 A9. The digit is written as \x31
    // because a "1" right after \0 would be read as part of that octal escape.
    QTest::newRow("UTF-16 little endian")
        << QByteArray("\xFF\xFE{\0\"\0\xE9\0\"\0:\0\x31\0}\0", 16) << FileError::utf16().message
        << FileError::Repair::convertUTF16 << QByteArray("{\"\xC3\xA9\":1}");
    // D83D is the first half of a pair, but the bracket follows it, so the conversion puts U+FFFD
    // in its place and goes on.
    QTest::newRow("UTF-16 big endian with an unpaired surrogate")
        << QByteArray("\xFE\xFF\0[\xD8\x3D\0]", 8) << FileError::utf16().message
        << FileError::Repair::convertUTF16 << QByteArray("[\xEF\xBF\xBD]");
}

void FileReaderTest::notUTF8OpensAsARepairedCopy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(FileError::Repair, repair);
    QFETCH(QByteArray, repaired);
    const QString file = path("reparar.json");
    QVERIFY(writeFile(file, bytes));
    const Stamp before = Stamp::of(file);

    // The plain read comes first: it must refuse the file and name the repair that is then asked
    // for.
    auto refused = readThroughContext(file);
    QVERIFY(refused && !refused->has_value());
    QCOMPARE(refused->error().message, message);
    QCOMPARE(refused->error().repair, repair);

    auto copy = readRepairedThroughContext(file, repair);
    QVERIFY(copy);
    if (!copy->has_value())
        QFAIL(qPrintable(copy->error().message));
    const auto text = (*copy)->text();
    QVERIFY(text);
    QCOMPARE(QByteArray(text->data(), qsizetype(text->size())), repaired);
    // The repair applies to the copy in memory; the bytes on disk must still be the damaged ones.
    QCOMPARE(readFile(file), bytes);
    const QString changes = Stamp::of(file).differencesFrom(before);
    QVERIFY2(changes.isEmpty(), qPrintable(changes));
}

void FileReaderTest::readsPastTheReportedSize()
{
    struct stat status;
    QCOMPARE(::stat("/proc/self/status", &status), 0);
    // Confirms the premise of the test: a reader that trusted the reported size would return
    // nothing. The checks below look for a line beyond the first, so a single byte more is not
    // enough.
    QCOMPARE(status.st_size, off_t(0));
    auto bytes = FileReader::readBytes("/proc/self/status");
    QVERIFY(bytes.has_value());
    QVERIFY(bytes->starts_with("Name:"));
    QVERIFY(bytes->find("\nPid:") != std::string::npos);
}

void FileReaderTest::readsLargeFileExactly_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("cached");
    // From the page cache a large file is read in pieces side by side, from the disk in order.
    QTest::newRow("24 MB, cached") << qsizetype(24 << 20) << true;
    // An odd size, so the file does not divide into equal pieces of an even length and the
    // remainder has to be read as well.
    QTest::newRow("24 MB and 7 bytes, cached") << qsizetype((24 << 20) + 7) << true;
    // This row and the next lie on either side of the boundary: 16,777,216 bytes and one fewer.
    QTest::newRow("16 MB, cached") << qsizetype(16 << 20) << true;
    QTest::newRow("a byte under 16 MB, cached") << qsizetype((16 << 20) - 1) << true;
    QTest::newRow("24 MB, from the disk") << qsizetype(24 << 20) << false;
}

void FileReaderTest::readsLargeFileExactly()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, cached);
    const QByteArray bytes = numberedLines(size);
    QCOMPARE(bytes.size(), size);
    const QString file = path("grande.json");
    QVERIFY(writeFile(file, bytes));
    // Removes the file on each way out, including a skip or a failed check.
    auto remove = qScopeGuard([&] { QFile::remove(file); });
    // Writing the file left it in the page cache, so the row that reads from the disk has to drop
    // it first. Where that is impossible the row is skipped, since it would repeat the cached
    // case.
    if (!cached && !evict(file))
        QSKIP("the file's pages cannot be dropped from the page cache here");

    auto result = readThroughContext(file);
    QVERIFY(result && result->has_value());
    const auto text = (*result)->text();
    // The length is checked before the content, so a lost or extra piece fails here and a
    // reordered one at the next check.
    QVERIFY(text && text->size() == std::size_t(bytes.size()));
    QVERIFY(*text == std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QVERIFY((*result)->tree());
}

void FileReaderTest::readAheadIsTakenOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("named");
    QTest::newRow("absolute path")
        << "adelantado-1.json" << QStringList {path("adelantado-1.json")};
    QTest::newRow("relative path") << "adelantado-2.json" << QStringList {"adelantado-2.json"};
    // The same file under two spellings must leave one read behind, not two: a second one would
    // serve the old text to the second open.
    QTest::newRow("named twice") << "adelantado-3.json"
                                 << QStringList {path("adelantado-3.json"), "adelantado-3.json"};
}

// The read that launch starts ahead serves the first open of that file, and only that one: a
// later open sees the file as it is by then.
void FileReaderTest::readAheadIsTakenOnce()
{
    QFETCH(QString, name);
    QFETCH(QStringList, named);
    const QString file = path(name);
    QVERIFY(writeFile(file, "[\"antes\"]"));
    const QString current = QDir::currentPath();
    auto restore = qScopeGuard([&] { QDir::setCurrent(current); });
    // Gives the relative names their meaning; the guard above restores the folder, because it
    // belongs to the whole process.
    QVERIFY(QDir::setCurrent(dir_.path()));

    // The watch comes before readAhead, or a fast read could close the file unseen and the wait
    // would time out.
    CloseWatch watch(file);
    QVERIFY(watch.isValid());
    FileReader::readAhead(named);
    QVERIFY2(watch.waitForClose(), "the file was not read ahead");
    // Written once the first read has closed the file, so the copy held in memory must be the old
    // text while the disk has the new.
    QVERIFY(writeFile(file, "[\"después\"]"));

    // The first open has to return the text read ahead, although the file has changed since. That
    // uses it up, so the second goes to the disk.
    for (const char *expected : {"[\"antes\"]", "[\"después\"]"}) {
        auto result = readThroughContext(file);
        QVERIFY(result && result->has_value());
        QCOMPARE((*result)->text(), std::optional<std::string_view>(expected));
    }
}

void FileReaderTest::readAheadFailsAsAReadDoes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QVERIFY(QDir(dir_.path()).mkdir("adelantada"));
    QVERIFY(writeFile(path("latin1.json"), "{\"a\": \"caf\xe9\"}"));
    QTest::newRow("missing") << path("falta.json")
                             << "No se encontró el archivo «\u2068falta.json\u2069».";
    QTest::newRow("folder") << path("adelantada")
                            << "«\u2068adelantada\u2069» es una carpeta, no un archivo.";
    // Seven characters up to the second opening quotation mark and three of "caf" put the E9 byte
    // in column 11.
    QTest::newRow("not UTF-8")
        << path("latin1.json")
        << "El archivo no está codificado en UTF-8: byte no válido en la línea 1, columna 11.";
}

void FileReaderTest::readAheadFailsAsAReadDoes()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    // Nothing waits for this read to finish, so the open may arrive while it is still running. Its
    // failure must reach the caller with the message a plain read gives.
    FileReader::readAhead({file});
    auto result = readThroughContext(file);
    QVERIFY(result && !result->has_value());
    QCOMPARE(result->error().message, message);
}

void FileReaderTest::deliversOnContextThread_data()
{
    // The rows come from the shared helper, which also holds the check used by the test itself.
    addContextThreadRows();
}

void FileReaderTest::deliversOnContextThread()
{
    const QString file = path("entrega.json");
    QVERIFY(writeFile(file, "[1, 2]"));
    checkDeliveredOnContextThread([&](QObject *context, std::function<void(bool)> record) {
        // The callback captures record by value, because it runs after this lambda has returned.
        // It passes on whether the read succeeded.
        FileReader::readContent(file, context, [record](ReadResult r) { record(r.has_value()); });
    });
}

void FileReaderTest::deliversNothingOnceContextIsGone()
{
    const QString source = path("origen.json");
    QVERIFY(writeFile(source, "{\"a\": 1}"));
    checkNothingDeliveredOnceContextIsGone([&](QObject *context, std::function<void(bool)> record) {
        // Records true whatever the result was, so a failed read that is delivered would be
        // noticed as well.
        FileReader::readContent(source, context, [record](ReadResult) { record(true); });
    });
}

// No display is needed, but the application object is: the helpers above depend on its event loop.
QTEST_GUILESS_MAIN(FileReaderTest)
#include "FileReaderTest.moc"

// SingleInstance: only a private runtime folder holds the socket; a later launch's request
// reaches the running instance byte for byte; a socket left by a dead instance, or one that
// stopped, is taken over; a peer sending anything else is dropped without stopping the service;
// an instance that never answers lets the launch run alone.
#include "platform/SingleInstance.h"

#include "platform/FileName.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>

using namespace corvid;
using namespace std::chrono_literals;

// Lets a Request be a column of the data tables below and be fetched with QFETCH.
Q_DECLARE_METATYPE(SingleInstance::Request)

namespace {

// Another launch, on a thread of its own so that this one's event loop answers it.
SingleInstance::Role claimElsewhere(const QString &path, const SingleInstance::Request &request,
    std::chrono::milliseconds answerTimeout = 20s)
{
    // Written by the other thread and read here only after that thread has finished, so it needs
    // no lock.
    std::optional<SingleInstance::Role> role;
    // The instance is built, used and destroyed inside the thread. The lambda borrows this
    // function's locals by reference, so the function must not return while the thread runs.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        SingleInstance other(path);
        other.setAnswerTimeout(answerTimeout);
        role = other.claim(request);
    }));
    thread->start();
    // qWaitFor keeps this thread's events running, and with them the instance under test; a
    // blocking wait would leave the claim unanswered until its timeout. Running out of time
    // aborts, because returning would pull the borrowed locals from under the thread.
    if (!QTest::qWaitFor([&] { return thread->isFinished(); }, 60'000))
        qFatal("the other launch never finished");
    return *role;
}

// What an instance received.
struct Received
{
    // Built before the instance claims, so that no request is missed. The connection keeps this
    // object's address, so it must stay in place while requests can arrive.
    explicit Received(SingleInstance &instance)
    {
        QObject::connect(&instance, &SingleInstance::requested, &instance,
            [this](const SingleInstance::Request &request) { requests.append(request); });
    }
    QList<SingleInstance::Request> requests;
};

// Four bytes, most significant first: 6 becomes 00 00 00 06. The array copies them, so nothing
// points at the local.
QByteArray number(quint32 value)
{
    const quint32 big = qToBigEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&big), sizeof big);
}

// Puts the magic and the true payload length before a payload, so that a bad payload is refused
// for its content and not for its envelope. An 18-byte payload gets the length 00 00 00 12 and
// makes 26 bytes.
QByteArray framed(const QByteArray &payload)
{
    return "CRVD" + number(quint32(payload.size())) + payload;
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so every row starts with an
    // empty folder and no socket or lock from the row before.
    void init()
    {
        runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(runtime->isValid());
    }
    void runtimeFolders_data();
    void runtimeFolders();
    void requestBytes_data();
    void requestBytes();
    void refusedBytes_data();
    void refusedBytes();
    void laterLaunchHandsOver();
    void launchesAtOnceElectOne();
    void takesOverAfterDeathOrStop();
    void strangePeersAreDropped_data();
    void strangePeersAreDropped();
    void silentInstanceLeavesLaunchAlone();

private:
    std::unique_ptr<QTemporaryDir> runtime; // 0700, like a login's runtime folder
};

void SingleInstanceTest::runtimeFolders_data()
{
    QTest::addColumn<QByteArray>("folder"); // relative to the private folder unless absolute
    QTest::addColumn<int>("mode"); // given to the folder when not 0
    QTest::addColumn<bool>("usable");
    QTest::newRow("private") << QByteArray("private") << 0700 << true;
    QTest::newRow("unset") << QByteArray() << 0 << false;
    QTest::newRow("relative") << QByteArray("relative/run") << 0 << false;
    QTest::newRow("missing") << QByteArray("missing") << 0 << false;
    // Mode 0600 gives group and others nothing, so the only ground for refusal is that it is no
    // folder.
    QTest::newRow("a file") << QByteArray("file") << 0600 << false;
    QTest::newRow("open to the group") << QByteArray("group") << 0770 << false;
    QTest::newRow("readable by others") << QByteArray("others") << 0705 << false;
    // A valid folder name and a private folder, but 120 bytes are already more than the 108 that a
    // Linux socket address holds.
    QTest::newRow("too long for a socket name") << QByteArray(120, 'x') << 0700 << false;
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9") << 0700 << false;
}

void SingleInstanceTest::runtimeFolders()
{
    QFETCH(QByteArray, folder);
    QFETCH(int, mode);
    QFETCH(bool, usable);
    const QByteArray root = QFile::encodeName(runtime->path());
    QByteArray value = folder;
    // The unset and the relative value go to socketPath as they are; the others become absolute
    // below the temporary folder. "missing" has mode 0, so nothing is created for it.
    if (!folder.isEmpty() && folder != "relative/run") {
        value = root + '/' + folder;
        if (folder == "file")
            QVERIFY(::close(::open(value.constData(), O_CREAT | O_WRONLY, 0600)) == 0);
        else if (mode != 0)
            QCOMPARE(::mkdir(value.constData(), 0700), 0);
        // chmod sets the exact bits, while the mode given to mkdir is cut by the umask: 0770 under
        // 022 would become 0750 and test something else.
        if (mode != 0)
            QCOMPARE(::chmod(value.constData(), mode_t(mode)), 0);
    }
    const QString path = SingleInstance::socketPath(value);
    QCOMPARE(!path.isEmpty(), usable);
    if (usable) {
        QCOMPARE(path, FileName::decode(value) + QStringLiteral("/corvid-instance"));
        return;
    }
    // A refused folder gives an empty path, and an instance on an empty path must still let the
    // launch run, without listening.
    SingleInstance instance(path);
    QCOMPARE(instance.claim({{QStringLiteral("/a.json")}, {}}), SingleInstance::Role::alone);
    QVERIFY(!instance.isListening());
}

void SingleInstanceTest::requestBytes_data()
{
    QTest::addColumn<SingleInstance::Request>("request");
    QTest::newRow("nothing named") << SingleInstance::Request {};
    // The second name is a whole four-byte character followed by a stray continuation byte; the
    // others hold a lone Latin-1 byte, a right-to-left override and a line end.
    QTest::newRow("names that are not UTF-8, a token") << SingleInstance::Request {
        {FileName::decode("/data/caf\xE9.json"), FileName::decode("/data/\xF0\x9F\x98\x80\x80"),
            QStringLiteral("/data/\u202Enosj.json"), QStringLiteral("/datos/línea\nnueva.json")},
        "gnome-shell/corvid/1234-5-host_TIME0"};
    // Duplicates must survive: the list is neither sorted nor reduced to distinct names.
    QTest::newRow("the same file twice, a root folder") << SingleInstance::Request {
        {QStringLiteral("/a.json"), QStringLiteral("/a.json"), QStringLiteral("/")}, {}};
}

void SingleInstanceTest::requestBytes()
{
    QFETCH(SingleInstance::Request, request);
    const QByteArray bytes = SingleInstance::encode(request);
    const std::optional<SingleInstance::Request> back = SingleInstance::decode(bytes);
    QVERIFY(back);
    QCOMPARE(*back, request);
    // The round trip does not show what travels between the two, so each name must also appear in
    // the message as FileName::encode gives it.
    for (const QString &file : request.files)
        QVERIFY(bytes.contains(FileName::encode(file)));
}

void SingleInstanceTest::refusedBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good
        = SingleInstance::encode({{QStringLiteral("/a.json"), QStringLiteral("/b.json")}, "t"});
    QTest::newRow("empty") << QByteArray();
    // The last byte goes but the announced length stays, so the payload is one byte short.
    QTest::newRow("cut short") << good.chopped(1);
    QTest::newRow("a byte more") << good + 'x';
    QTest::newRow("another magic") << "XRVD" + good.sliced(4);
    // Keeps the magic and the payload and replaces only bytes 4 to 7. The two names alone take 14
    // bytes, so 3 cannot be right.
    QTest::newRow("a length that lies") << good.first(4) + number(3) + good.sliced(8);
    QTest::newRow("a relative name") << framed(number(1) + number(6) + "a.json" + number(0));
    // The count is 4294967295 with four bytes left, so it must not be trusted for reserving memory
    // or looping.
    QTest::newRow("four billion files") << framed(number(0xFFFFFFFF) + number(0));
    // The length is the largest signed 32-bit value, so adding an offset to it in an int would
    // overflow; only six bytes really follow.
    QTest::newRow("a name longer than the rest")
        << framed(number(1) + number(0x7FFFFFFF) + "/a" + number(0));
    // Ends right after the name: even an empty token needs its length, as the number(0) in the
    // rows above.
    QTest::newRow("no token") << framed(number(1) + number(2) + "/a");
}

void SingleInstanceTest::refusedBytes()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!SingleInstance::decode(bytes));
}

void SingleInstanceTest::laterLaunchHandsOver()
{
    const QString path = SingleInstance::socketPath(QFile::encodeName(runtime->path()));
    SingleInstance first(path);
    Received received(first);
    QCOMPARE(first.claim({{QStringLiteral("/first.json")}, {}}), SingleInstance::Role::primary);
    QVERIFY(first.isListening());
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QVERIFY(S_ISSOCK(status.st_mode));
    // 077 covers all the bits of group and others, so only the user may have access.
    QCOMPARE(status.st_mode & 077, 0u);

    const SingleInstance::Request second {
        {FileName::decode("/datos/caf\xE9.json"), QStringLiteral("/datos/b.json")}, "token"};
    QCOMPARE(claimElsewhere(path, second), SingleInstance::Role::handedOver);
    const SingleInstance::Request third {};
    QCOMPARE(claimElsewhere(path, third), SingleInstance::Role::handedOver);
    // Compared without a further wait: a request must have been emitted by the time its launch
    // returns. The first launch's own file is not among them, and an empty request still counts as
    // one.
    QCOMPARE(received.requests, (QList {second, third}));
    // The file the launches take turns on is the user's alone.
    QCOMPARE(::stat(QFile::encodeName(path + QStringLiteral(".lock")).constData(), &status), 0);
    QCOMPARE(status.st_mode & 077, 0u);
}

void SingleInstanceTest::launchesAtOnceElectOne()
{
    const QString path = SingleInstance::socketPath(QFile::encodeName(runtime->path()));
    constexpr int launches = 10;
    struct Launch
    {
        std::unique_ptr<QThread> thread;
        std::optional<SingleInstance::Role> role;
        QStringList received; // the files handed to it, when it became the instance
    };
    std::array<Launch, launches> all;
    QSemaphore started;
    for (int i = 0; i < launches; ++i) {
        Launch &launch = all[size_t(i)];
        const QString file = QStringLiteral("/launch-%1.json").arg(i);
        // The thread writes into its own element of the array, which never moves; path and file
        // are copied.
        launch.thread.reset(QThread::create([&launch, &started, path, file] {
            started.release();
            SingleInstance instance(path);
            launch.role = instance.claim({{file}, {}});
            // A launch that handed over ends here; only the elected one stays to serve.
            if (launch.role != SingleInstance::Role::primary)
                return;
            // The instance serves the others until all of them are in.
            QEventLoop loop;
            QObject::connect(&instance, &SingleInstance::requested, &loop,
                [&](const SingleInstance::Request &request) {
                    launch.received += request.files;
                    // Each launch names one file, so with ten launches the instance is done after
                    // nine.
                    if (launch.received.size() == launches - 1)
                        loop.quit();
                });
            // If a request gets lost, the loop still ends and the counts below fail instead of the
            // test hanging. It is shorter than the 90 seconds the threads are waited for.
            QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
            loop.exec();
        }));
    }
    for (Launch &launch : all)
        launch.thread->start();
    // Returns once all ten threads are running, so their claims overlap as far as the scheduler
    // allows.
    started.acquire(launches);
    // Blocking is fine here, since the instance answers on its own thread's loop. After the wait,
    // the roles and lists can be read without a lock.
    for (Launch &launch : all)
        QVERIFY(launch.thread->wait(QDeadlineTimer(90'000)));

    QStringList handed;
    int primaries = 0;
    for (int i = 0; i < launches; ++i) {
        const Launch &launch = all[size_t(i)];
        QVERIFY(launch.role);
        if (*launch.role == SingleInstance::Role::primary) {
            ++primaries;
            handed = launch.received;
        } else {
            QCOMPARE(*launch.role, SingleInstance::Role::handedOver);
        }
    }
    QCOMPARE(primaries, 1);
    // Every other launch's file arrived, once.
    QCOMPARE(handed.size(), launches - 1);
    // The size alone would accept one file twice and another missing; nine entries with a repeat
    // give only eight distinct names.
    QCOMPARE(QSet<QString>(handed.begin(), handed.end()).size(), launches - 1);
}

void SingleInstanceTest::takesOverAfterDeathOrStop()
{
    const QString path = runtime->path() + QStringLiteral("/corvid-instance");
    // A socket whose listener died: bound, then closed without removing its name.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The address was zeroed, so the name stays terminated as long as it is shorter than sun_path.
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(fd, 1), 0);
    ::close(fd);
    // Closing a Unix socket leaves its file behind, and connecting to it is then refused. Without
    // the file, the claim below would prove nothing about taking over.
    QVERIFY(QFile::exists(path));

    auto first = std::make_unique<SingleInstance>(path);
    QCOMPARE(first->claim({}), SingleInstance::Role::primary);
    QCOMPARE(claimElsewhere(path, {}), SingleInstance::Role::handedOver);

    // Quitting: the name goes, and the next launch becomes the instance.
    first->stop();
    QVERIFY(!first->isListening());
    QVERIFY(!QFile::exists(path));
    // The first object still exists, so stop itself must have given up the name, without help from
    // the destructor.
    SingleInstance next(path);
    Received received(next);
    QCOMPARE(next.claim({}), SingleInstance::Role::primary);
    QCOMPARE(
        claimElsewhere(path, {{QStringLiteral("/x.json")}, {}}), SingleInstance::Role::handedOver);
    QCOMPARE(received.requests.size(), 1);
}

void SingleInstanceTest::strangePeersAreDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("another protocol") << QByteArray("GET / HTTP/1.1\r\n\r\n");
    // The magic is right and no payload follows, so the peer must be dropped on the announced
    // length, 1073741824, and not kept waiting for the rest.
    QTest::newRow("a gigabyte announced") << "CRVD" + number(1u << 30);
    QTest::newRow("a relative name") << framed(number(1) + number(6) + "a.json" + number(0));
}

void SingleInstanceTest::strangePeersAreDropped()
{
    QFETCH(QByteArray, bytes);
    const QString path = SingleInstance::socketPath(QFile::encodeName(runtime->path()));
    SingleInstance instance(path);
    Received received(instance);
    QCOMPARE(instance.claim({}), SingleInstance::Role::primary);

    QLocalSocket peer;
    peer.connectToServer(path);
    // Peer and instance share this thread. A Unix connection completes in the listener's queue, so
    // this wait does not need the instance's event loop.
    QVERIFY(peer.waitForConnected(10'000));
    peer.write(bytes);
    // Polling runs the event loop, in which the instance reads the bytes and closes the
    // connection.
    QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, 30'000);
    QCOMPARE(peer.readAll(), QByteArray());
    QVERIFY(received.requests.isEmpty());

    // The next launch is still served.
    QCOMPARE(
        claimElsewhere(path, {{QStringLiteral("/b.json")}, {}}), SingleInstance::Role::handedOver);
    QCOMPARE(received.requests.size(), 1);
}

void SingleInstanceTest::silentInstanceLeavesLaunchAlone()
{
    // Something listens and takes the request, but never answers, as a hung instance would.
    const QString path = runtime->path() + QStringLiteral("/corvid-instance");
    QLocalServer silent;
    QVERIFY(silent.listen(path));
    // With 200 ms instead of the default 20 s the launch gives up quickly.
    QCOMPARE(claimElsewhere(path, {{QStringLiteral("/a.json")}, {}}, 200ms),
        SingleInstance::Role::alone);
    // It did not take the name from the one listening.
    QVERIFY(silent.isListening());
    // Silence is not death: a socket that still accepts connections keeps its name, unlike the
    // refused one in takesOverAfterDeathOrStop.
    QVERIFY(QFile::exists(path));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"

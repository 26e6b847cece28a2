#include "SingleInstance.h"

#include "FileName.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace corvid {

namespace {

// A request: the magic, the payload's length, then the payload: the number of files, each
// file's name as a length and its bytes, and the activation token as a length and its bytes.
// Every number is 32 bits, big-endian.
constexpr QByteArrayView magic = "CRVD";
constexpr qsizetype headerSize = 8;
// Far beyond any command line; a peer announcing more is not one of ours.
constexpr quint32 maximumPayload = 64u << 20;
constexpr char taken = '1';
// A peer that connects and never finishes its request is dropped.
constexpr std::chrono::milliseconds readingLimit {30'000};
// Launches that start together wait at most this long for their turn at the lock.
constexpr std::chrono::milliseconds lockWait {5'000};
constexpr int attempts = 3;

void appendNumber(QByteArray &bytes, quint32 number)
{
    const quint32 big = qToBigEndian(number);
    bytes.append(reinterpret_cast<const char *>(&big), sizeof big);
}

void appendField(QByteArray &bytes, const QByteArray &field)
{
    appendNumber(bytes, quint32(field.size()));
    bytes.append(field);
}

// Reads the payload's fields in order; every read is checked against what is left.
class Fields
{
public:
    explicit Fields(QByteArrayView bytes) : bytes_(bytes) { }

    bool number(quint32 &value)
    {
        if (bytes_.size() - at_ < 4)
            return false;
        value = qFromBigEndian<quint32>(bytes_.data() + at_);
        at_ += 4;
        return true;
    }

    bool field(QByteArray &value)
    {
        quint32 size = 0;
        if (!number(size) || quint64(size) > quint64(bytes_.size() - at_))
            return false;
        value = bytes_.sliced(at_, qsizetype(size)).toByteArray();
        at_ += qsizetype(size);
        return true;
    }

    bool atEnd() const { return at_ == bytes_.size(); }

private:
    QByteArrayView bytes_;
    qsizetype at_ = 0;
};

} // namespace

// Launches take turns through an flock on a file beside the socket: the system releases it when
// its holder dies, so no lock ever has to be judged stale. (QLockFile judges one stale when the
// holder's process name differs from the application's name, which "corvid" and "Corvid" do.)
class SingleInstance::Turn
{
public:
    explicit Turn(const QString &path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    { }
    ~Turn()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

    bool take(std::chrono::milliseconds wait)
    {
        const QDeadlineTimer deadline(wait);
        while (fd_ >= 0) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
                return true;
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
                return false;
            QThread::msleep(5);
        }
        return false;
    }
    void release() { ::flock(fd_, LOCK_UN); }

private:
    int fd_;
};

QString SingleInstance::socketPath(const QByteArray &runtimeDir)
{
    if (!runtimeDir.startsWith('/'))
        return {};
    // Qt's socket classes reach the system through QFile::encodeName: a name that would not
    // survive it cannot be used.
    const QString folder = FileName::decode(runtimeDir);
    if (QFile::encodeName(folder) != runtimeDir)
        return {};
    struct stat status;
    if (::stat(runtimeDir.constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        return {};
    QString path = folder;
    if (!path.endsWith(u'/'))
        path += u'/';
    path += QStringLiteral("corvid-instance");
    if (size_t(QFile::encodeName(path).size()) >= sizeof(sockaddr_un::sun_path))
        return {};
    return path;
}

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent), path_(std::move(socketPath))
{ }

SingleInstance::~SingleInstance()
{
    stop();
}

QByteArray SingleInstance::encode(const Request &request)
{
    QByteArray payload;
    appendNumber(payload, quint32(request.files.size()));
    for (const QString &file : request.files)
        appendField(payload, FileName::encode(file));
    appendField(payload, request.activationToken);
    QByteArray bytes(magic.data(), magic.size());
    appendNumber(bytes, quint32(payload.size()));
    return bytes + payload;
}

std::optional<SingleInstance::Request> SingleInstance::decode(QByteArrayView bytes)
{
    if (bytes.size() < headerSize || bytes.first(magic.size()) != magic)
        return std::nullopt;
    const quint32 size = qFromBigEndian<quint32>(bytes.data() + magic.size());
    if (quint64(size) != quint64(bytes.size() - headerSize))
        return std::nullopt;
    Fields fields(bytes.sliced(headerSize));
    quint32 count = 0;
    if (!fields.number(count) || count > size / 4)
        return std::nullopt;
    Request request;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray name;
        // Only absolute names: a relative one would be read against this process's folder.
        if (!fields.field(name) || !name.startsWith('/'))
            return std::nullopt;
        request.files.append(FileName::decode(name));
    }
    if (!fields.field(request.activationToken) || !fields.atEnd())
        return std::nullopt;
    return request;
}

SingleInstance::Role SingleInstance::claim(const Request &request)
{
    if (path_.isEmpty())
        return Role::alone;
    Turn turn(path_ + QStringLiteral(".lock"));
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!turn.take(lockWait))
            return Role::alone;
        switch (handOver(request, turn)) {
        case Handing::taken:
            return Role::handedOver;
        case Handing::noInstance:
            // Still this launch's turn: no other is between this check and listening.
            return listen() ? Role::primary : Role::alone;
        case Handing::lost:
            break; // the instance was quitting: this launch may become the next one
        case Handing::unanswered:
            return Role::alone;
        }
    }
    return Role::alone;
}

// Called in this launch's turn. The turn ends once connected, so that other launches connect
// while this one waits for its answer; on `noInstance` it lasts until listen() is done.
SingleInstance::Handing SingleInstance::handOver(const Request &request, Turn &turn)
{
    QLocalSocket socket;
    socket.connectToServer(path_, QIODevice::ReadWrite);
    const bool connected = socket.waitForConnected(int(lockWait.count()));
    if (!connected) {
        const auto error = socket.error();
        if (error == QLocalSocket::ServerNotFoundError
            || error == QLocalSocket::ConnectionRefusedError)
            return Handing::noInstance;
    }
    turn.release();
    if (!connected)
        return Handing::lost;
    const QDeadlineTimer deadline(answerTimeout_);
    socket.write(encode(request));
    // The answer and the instance closing the connection can arrive while the request is still
    // being written: a wait that fails may have read the answer all the same, and a request
    // taken must not be handed over twice.
    while (socket.bytesToWrite() > 0 && socket.bytesAvailable() < 1
        && socket.waitForBytesWritten(int(deadline.remainingTime()))) { }
    while (socket.bytesAvailable() < 1 && socket.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    char answer = 0;
    if (socket.bytesAvailable() > 0)
        return socket.getChar(&answer) && answer == taken ? Handing::taken : Handing::lost;
    return socket.state() == QLocalSocket::UnconnectedState ? Handing::lost : Handing::unanswered;
}

bool SingleInstance::listen()
{
    // A socket left behind by an instance that died; nothing listens on it.
    QLocalServer::removeServer(path_);
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path_)) {
        qWarning("corvid: running alone: %s", qPrintable(server->errorString()));
        return false;
    }
    server_ = server.release();
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        QTimer::singleShot(readingLimit, socket, [socket] { socket->abort(); });
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < headerSize)
        return;
    const QByteArray header = socket->peek(headerSize);
    const quint32 size = qFromBigEndian<quint32>(header.constData() + magic.size());
    if (QByteArrayView(header).first(magic.size()) != magic || size > maximumPayload) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < headerSize + qsizetype(size))
        return;
    const std::optional<Request> request = decode(socket->read(headerSize + qsizetype(size)));
    if (!request) {
        socket->abort();
        return;
    }
    // Answered once the request is handed on: the launch may exit from then on.
    emit requested(*request);
    socket->putChar(taken);
    // Sent at once: this instance may be gone before its event loop would write it.
    socket->flush();
    socket->disconnectFromServer();
}

void SingleInstance::stop()
{
    delete server_;
    server_ = nullptr;
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

} // namespace corvid

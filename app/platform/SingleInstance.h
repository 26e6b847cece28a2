// SingleInstance: one Corvid per user. The first launch listens on a local socket; a later one
// hands it what it was asked to open and exits, so that one process holds every window and a
// file is never open twice.
//
// The socket lives in $XDG_RUNTIME_DIR, which only its user can reach and which ends with the
// login; a name under /tmp would be shared between users and between test runs. Without a
// usable folder (unset, not absolute, not the user's own or open to others), or when the socket
// cannot be made, a launch runs alone. Launches that start together take turns through a lock
// on a file beside the socket, so exactly one of them becomes the instance; a socket left by a
// process that died is replaced. A request carries the files as the bytes of their names
// (FileName::encode), absolute, so that names that are not UTF-8 arrive intact.
//
//   SingleInstance instance(SingleInstance::socketPath(qgetenv("XDG_RUNTIME_DIR")));
//   if (instance.claim({files, token}) == SingleInstance::Role::handedOver)
//       return 0;                                  // the running Corvid opens them
//   connect(&instance, &SingleInstance::requested, ...);   // later launches' files
#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace corvid {

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        // Absolute paths (FileName::decode of their bytes); none asks for a new document.
        QStringList files;
        // The desktop's activation token of the launch (XDG_ACTIVATION_TOKEN), so that the
        // window brought forward may take the focus; may be empty.
        QByteArray activationToken;
        friend bool operator==(const Request &, const Request &) = default;
    };

    enum class Role {
        primary, // listening: later launches hand their requests here
        handedOver, // the running instance took the request
        alone, // no socket to use: this launch runs by itself
    };

    // The socket's path in the runtime folder named by `runtimeDir` (the variable's bytes), or
    // empty when that folder cannot hold it safely.
    static QString socketPath(const QByteArray &runtimeDir);

    // An empty path makes claim() answer `alone`.
    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Hands `request` to the running instance, or becomes it. Blocks until the running
    // instance has taken the request (at most the answer timeout), so it runs before the
    // event loop does.
    Role claim(const Request &request);
    // Stops listening: a launch from now on becomes the instance itself, instead of handing
    // its files to one that is quitting.
    void stop();
    bool isListening() const;

    // How long a launch waits for the running instance to take its request before running
    // alone (a running instance that hangs must not keep a launch from opening its files).
    void setAnswerTimeout(std::chrono::milliseconds timeout) { answerTimeout_ = timeout; }

    // A request as it travels on the socket, and back: nullopt for bytes that are not exactly
    // one well-formed request.
    static QByteArray encode(const Request &request);
    static std::optional<Request> decode(QByteArrayView bytes);

signals:
    // A later launch's request, on the thread that claimed.
    void requested(const corvid::SingleInstance::Request &request);

private:
    enum class Handing { taken, noInstance, lost, unanswered };
    class Turn;
    Handing handOver(const Request &request, Turn &turn);
    bool listen();
    void accept();
    void read(QLocalSocket *socket);

    QString path_;
    QLocalServer *server_ = nullptr;
    std::chrono::milliseconds answerTimeout_ {10'000};
};

} // namespace corvid

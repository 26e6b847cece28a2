// RecoveryStore: the copies of unsaved documents that survive a crash, kept in a folder of the
// user's state directory, and the ones a process that died left behind.
//
//   auto session = RecoverySession::open(RecoverySession::defaultRoot());  // at launch
//   auto slot = session->newSlot();                              // one per window
//   slot->write(slot->ticket(), info, bytes);                    // on a worker, blocking
//   slot->remove(slot->ticket());                                // saved, or closed unsaved
//
//   RecoveryLeftovers left = RecoveryLeftovers::claim(root, session.get());
//   for (const RecoveryCopy &copy : left.copies()) ...           // offer them
//   left.discard();                                              // or let it go to keep them
//
// Each process keeps its copies in a session folder of its own (0700) holding a lock file it
// keeps flock()ed for its lifetime; the kernel drops the lock when the process dies, however it
// dies, and that is how a dead process's copies are told from a live one's. A session that
// claims a dead one takes its lock, so two processes starting together never both offer it.
//
// A copy is a pair: the bytes, in a file named by generation, and a small metadata file naming
// that generation. Both are written like a save (AtomicSave) and are 0600, the bytes first, the
// old generation removed only after the metadata names the new one: whatever moment the process
// dies at, the metadata names a complete copy. A pair that does not check out (metadata
// unreadable, bytes missing or of another size) is ignored.
#pragma once

#include "FileError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// What a copy tells of the document it keeps.
struct RecoveryInfo
{
    QByteArray path {}; // the original file's name as raw bytes; empty for an untitled document
    QString name {}; // the name the window showed
    // The version of the original file the document was last read from or saved to, as the
    // window records it (DocumentWindow::fileStampText); empty when unknown.
    QByteArray stamp {};
    QDateTime time {}; // when the copy was written
    qint64 size = 0; // of the bytes
    friend bool operator==(const RecoveryInfo &, const RecoveryInfo &) = default;
};

struct RecoveryCopy
{
    RecoveryInfo info;
    QString bytesPath; // where the kept bytes are, for reading them back
};

class RecoverySession;

// The copy of one window. Writes and removals are ordered by tickets taken on the thread that
// decides them: an operation runs only if no later ticket has run yet, so a slow write that
// finishes after the window was saved or closed does not bring its copy back. Thread-safe.
class RecoverySlot
{
public:
    RecoverySlot(std::shared_ptr<RecoverySession> session, std::string id);
    RecoverySlot(const RecoverySlot &) = delete;
    RecoverySlot &operator=(const RecoverySlot &) = delete;

    std::uint64_t ticket() { return ++tickets_; }
    // Blocking. Replaces the copy; false when a later ticket ran first (nothing written).
    std::expected<bool, FileError> write(
        std::uint64_t ticket, const RecoveryInfo &info, std::string_view bytes);
    // Blocking. Removes the copy, if any.
    void remove(std::uint64_t ticket);

private:
    std::shared_ptr<RecoverySession> session_;
    const std::string id_;
    std::atomic<std::uint64_t> tickets_ = 0;
    std::mutex mutex_;
    std::uint64_t applied_ = 0;
    std::uint64_t generation_ = 0;
    std::string bytesName_; // the generation the metadata names, empty when there is no copy
};

// This process's session folder, locked while it lives. When it goes, an empty folder goes with
// it; one still holding copies stays, unlocked, to be offered at the next launch.
class RecoverySession : public std::enable_shared_from_this<RecoverySession>
{
public:
    // $XDG_STATE_HOME/corvid/recovery, or ~/.local/state/corvid/recovery.
    static QString defaultRoot();
    // Creates the root (0700) and a session folder in it; the error when it cannot.
    static std::expected<std::shared_ptr<RecoverySession>, FileError> open(const QString &root);

    RecoverySession(std::string folder, int lockFd);
    RecoverySession(const RecoverySession &) = delete;
    RecoverySession &operator=(const RecoverySession &) = delete;
    ~RecoverySession();

    const std::string &folder() const { return folder_; }
    std::shared_ptr<RecoverySlot> newSlot();

private:
    const std::string folder_;
    const int lockFd_;
    std::atomic<std::uint64_t> slots_ = 0;
};

// The copies of sessions whose process died, claimed by this one: their locks are held until
// this goes, so that no other process offers them meanwhile. Move-only.
class RecoveryLeftovers
{
public:
    // Every dead session under `root` but `own`; a dead session holding nothing is removed.
    static RecoveryLeftovers claim(const QString &root, const RecoverySession *own = nullptr);

    RecoveryLeftovers() = default;
    RecoveryLeftovers(RecoveryLeftovers &&other) noexcept;
    RecoveryLeftovers &operator=(RecoveryLeftovers &&other) noexcept;
    // Releases the locks and keeps the files, for the next launch to offer again.
    ~RecoveryLeftovers();

    // Oldest first.
    const std::vector<RecoveryCopy> &copies() const { return copies_; }
    // Removes the claimed sessions with their copies.
    void discard();

private:
    void release();

    struct Claimed
    {
        std::string folder;
        int lockFd = -1;
    };
    std::vector<Claimed> claimed_;
    std::vector<RecoveryCopy> copies_;
};

} // namespace corvid

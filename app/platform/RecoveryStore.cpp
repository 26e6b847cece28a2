/*
 * Keeps crash copies of documents as pairs of a bytes file and a metadata file, and finds the
 * pairs dead processes left. A session makes a private folder and holds an flock on its lock file;
 * its slots write and remove pairs there under a mutex, in ticket order. Claiming scans the root
 * for session folders whose lock can be taken, parses the metadata rows the writer laid down, and
 * holds those locks until the leftovers are released or discarded. A failed write is reported as a
 * FileError, while a pair that fails a check on reading is skipped.
 */
#include "RecoveryStore.h"

#include "AtomicSave.h"
#include "FileDescriptor.h"
#include "FileName.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

namespace corvid {

namespace {

// open() names its folders with this prefix and claim() passes over anything else under the root.
constexpr std::string_view sessionPrefix = "session-";
constexpr std::string_view lockName = "lock";
constexpr std::string_view metaSuffix = ".meta";
// The first row of a metadata file. readCopy() refuses a file whose first row differs, so changing
// this text makes the copies already on disk unreadable.
constexpr std::string_view metaHeader = "corvid-recovery 1";
// A metadata file is a few lines; anything larger is not one.
constexpr off_t maxMetaSize = 1 << 16;

QString decoded(const std::string &path)
{
    return FileName::decode(QByteArray::fromStdString(path));
}

// mkdir that accepts an existing folder; new folders are the user's alone.
bool makeFolder(const std::string &path)
{
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The bytes written like a save, into a file that is 0600 from its first moment: the name is
// made 0600 first, and a save keeps the mode of the file it replaces.
std::expected<void, FileError> writePrivately(const std::string &path, std::string_view bytes)
{
    // Without O_TRUNC an existing file keeps its contents until the save replaces it. O_NOFOLLOW
    // makes the open fail if the name is a symbolic link.
    FileDescriptor made(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!made)
        return std::unexpected(FileError::saving(decoded(path), errno));
    // The mode passed to open() counts only for a file it creates, so one that already existed
    // gets its 0600 here.
    if (::fchmod(made.get(), 0600) != 0)
        return std::unexpected(FileError::saving(decoded(path), errno));
    made.close();
    return AtomicSave::writeBytes(decoded(path), bytes);
}

// Sorted, as readdir() promises no order. The lock file is listed too, so a session without copies
// has exactly one entry. A folder that cannot be opened gives an empty list, just like one with
// nothing in it.
std::vector<std::string> entries(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Path, name and stamp are written as hex so that a space or newline in them cannot break the
// rows: the path "/a b" becomes 2f612062. The closing "end" row lets readCopy() tell a whole file
// from a cut one.
std::string metaText(const RecoveryInfo &info, const std::string &bytesName)
{
    std::string text(metaHeader);
    text += "\ncopy " + bytesName;
    text += "\npath " + info.path.toHex().toStdString();
    text += "\nname " + info.name.toUtf8().toHex().toStdString();
    if (!info.stamp.isEmpty())
        text += "\nstamp " + info.stamp.toHex().toStdString();
    text += "\ntime " + std::to_string(info.time.toMSecsSinceEpoch());
    text += "\nsize " + std::to_string(info.size);
    text += "\nend\n";
    return text;
}

// The whole text has to be the number: "12" passes, "12x" stops at the x and fails, and so does an
// empty text.
bool readNumber(std::string_view text, qint64 &value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// A metadata file and the bytes it names, when both check out.
std::optional<RecoveryCopy> readCopy(const std::string &folder, const std::string &metaName)
{
    FileDescriptor fd(::open((folder + '/' + metaName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat status;
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size > maxMetaSize)
        return std::nullopt;
    std::string text(std::size_t(status.st_size), '\0');
    if (::read(fd.get(), text.data(), text.size()) != ssize_t(text.size()))
        return std::nullopt;

    RecoveryInfo info;
    std::string bytesName;
    bool complete = false, hasTime = false, hasSize = false;
    std::string_view rest = text;
    for (int line = 0; !rest.empty(); ++line) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // cut short
        const std::string_view row = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (line == 0) {
            if (row != metaHeader)
                return std::nullopt;
            continue;
        }
        if (row == "end") {
            // Anything after the "end" row leaves this false, and the file is refused below.
            complete = rest.empty();
            break;
        }
        // Split at the first space. An untitled document's row is "path " with nothing after the
        // space, which gives an empty value and so an empty path.
        const auto space = row.find(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = row.substr(0, space), value = row.substr(space + 1);
        // Points into text without copying; text outlives the loop, and fromHex() returns bytes of
        // its own.
        const QByteArray raw = QByteArray::fromRawData(value.data(), qsizetype(value.size()));
        qint64 number = 0;
        // An unknown key or a malformed number falls through to the refusal at the end, so a new
        // row in metaText() needs a branch here as well.
        if (key == "copy")
            bytesName = value;
        else if (key == "path")
            info.path = QByteArray::fromHex(raw);
        else if (key == "name")
            info.name = QString::fromUtf8(QByteArray::fromHex(raw));
        else if (key == "stamp")
            info.stamp = QByteArray::fromHex(raw);
        else if (key == "time" && readNumber(value, number))
            info.time = QDateTime::fromMSecsSinceEpoch(number), hasTime = true;
        else if (key == "size" && readNumber(value, number))
            info.size = number, hasSize = true;
        else
            return std::nullopt;
    }
    // The bytes must be a plain file of this session, of the size written.
    if (!complete || !hasTime || !hasSize || bytesName.empty()
        || bytesName.find('/') != std::string::npos || bytesName.starts_with('.'))
        return std::nullopt;
    const std::string bytesPath = folder + '/' + bytesName;
    // lstat() looks at the name itself, so a symbolic link is refused even when it leads to a
    // plain file.
    if (::lstat(bytesPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size != info.size)
        return std::nullopt;
    return RecoveryCopy {std::move(info), decoded(bytesPath)};
}

// The lock file goes last: if the process dies halfway, the folder still has one and a later
// claim() can take it. Callers hold the lock meanwhile.
void removeSession(const std::string &folder)
{
    for (const std::string &name : entries(folder)) {
        if (name != lockName)
            ::unlink((folder + '/' + name).c_str());
    }
    ::unlink((folder + '/' + std::string(lockName)).c_str());
    ::rmdir(folder.c_str());
}

} // namespace

// Sharing the session keeps its folder and lock alive for as long as the slot exists.
RecoverySlot::RecoverySlot(std::shared_ptr<RecoverySession> session, std::string id)
    : session_(std::move(session)), id_(std::move(id))
{ }

std::expected<bool, FileError> RecoverySlot::write(
    std::uint64_t ticket, const RecoveryInfo &info, std::string_view bytes)
{
    std::lock_guard lock(mutex_);
    if (ticket <= applied_)
        return false;
    // The ticket is spent even if the writing below fails, so a retry needs a new one. After
    // ticket 3, a write with ticket 2 or 3 returns false.
    applied_ = ticket;
    const std::string &folder = session_->folder();
    // Slot w1 writes w1-1.json, then w1-2.json, while its metadata stays w1.meta. A new name each
    // time leaves the previous bytes intact until the metadata has moved on.
    const std::string bytesName = id_ + '-' + std::to_string(++generation_) + ".json";
    const std::string bytesPath = folder + '/' + bytesName;
    if (auto written = writePrivately(bytesPath, bytes); !written) {
        ::unlink(bytesPath.c_str());
        return std::unexpected(written.error());
    }
    RecoveryInfo stated = info;
    // Taken from the bytes themselves, whatever the caller put there, because readCopy() compares
    // it with the file's size.
    stated.size = qint64(bytes.size());
    if (auto written
        = writePrivately(folder + '/' + id_ + std::string(metaSuffix), metaText(stated, bytesName));
        !written) {
        // The metadata still names the previous generation, which stays.
        ::unlink(bytesPath.c_str());
        return std::unexpected(written.error());
    }
    if (!bytesName_.empty())
        ::unlink((folder + '/' + bytesName_).c_str());
    bytesName_ = bytesName;
    return true;
}

void RecoverySlot::remove(std::uint64_t ticket)
{
    std::lock_guard lock(mutex_);
    if (ticket <= applied_)
        return;
    // Recorded even when there is no copy to remove, so a write holding an earlier ticket is still
    // refused when it gets here.
    applied_ = ticket;
    if (bytesName_.empty())
        return;
    const std::string &folder = session_->folder();
    // The metadata first: without it the bytes are never offered.
    ::unlink((folder + '/' + id_ + std::string(metaSuffix)).c_str());
    ::unlink((folder + '/' + bytesName_).c_str());
    bytesName_.clear();
}

QString RecoverySession::defaultRoot()
{
    // Only an absolute value counts, as the XDG rules say.
    QString state = FileName::decode(qgetenv("XDG_STATE_HOME"));
    // An unset or empty variable fails this test too and gets the folder under the home directory.
    if (!state.startsWith(QLatin1Char('/')))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/corvid/recovery");
}

std::expected<std::shared_ptr<RecoverySession>, FileError> RecoverySession::open(
    const QString &root)
{
    const std::string path = FileName::encode(root).toStdString();
    if (path.empty())
        return std::unexpected(FileError::saving(root, ENOENT));
    // Each missing folder on the way is made, the user's alone.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        makeFolder(path.substr(0, slash));
    // Failures on the parent folders were ignored above; one that matters shows up here, since the
    // last folder cannot be made without its parents.
    if (!makeFolder(path))
        return std::unexpected(FileError::saving(root, errno));
    // The root may have been made by someone less careful.
    struct stat status;
    // Only a root this user owns is tightened: 0755 & 0077 leaves 0055, so it becomes 0700, while
    // 0700 leaves 0 and is not touched.
    if (::stat(path.c_str(), &status) == 0 && status.st_uid == ::geteuid()
        && (status.st_mode & 0077) != 0)
        ::chmod(path.c_str(), 0700);

    // mkdtemp() replaces the X's in place, so folder then holds the real, unique name.
    std::string folder = path + '/' + std::string(sessionPrefix) + "XXXXXX";
    if (!::mkdtemp(folder.data()))
        return std::unexpected(FileError::saving(root, errno));
    const std::string lockPath = folder + '/' + std::string(lockName);
    // O_CLOEXEC matters for the lock: a program started from this process would otherwise inherit
    // the descriptor and could keep the lock after this process ended.
    const int fd = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept now, because the cleanup calls below can overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(lockPath.c_str());
        ::rmdir(folder.c_str());
        return std::unexpected(FileError::saving(root, error));
    }
    // The session owns the descriptor from here on and closes it in its destructor.
    return std::make_shared<RecoverySession>(std::move(folder), fd);
}

RecoverySession::RecoverySession(std::string folder, int lockFd)
    : folder_(std::move(folder)), lockFd_(lockFd)
{ }

// An unused folder is removed before the descriptor is closed, so no other process can claim it
// halfway through.
RecoverySession::~RecoverySession()
{
    const std::vector<std::string> left = entries(folder_);
    if (left.size() == 1 && left.front() == lockName)
        removeSession(folder_);
    ::close(lockFd_);
}

// Needs a session held by a shared_ptr, as open() returns it. The ids run w1, w2 and so on without
// reuse, which keeps the slots' file names apart.
std::shared_ptr<RecoverySlot> RecoverySession::newSlot()
{
    return std::make_shared<RecoverySlot>(shared_from_this(), 'w' + std::to_string(++slots_));
}

RecoveryLeftovers RecoveryLeftovers::claim(const QString &root, const RecoverySession *own)
{
    RecoveryLeftovers leftovers;
    const std::string path = FileName::encode(root).toStdString();
    for (const std::string &name : entries(path)) {
        const std::string folder = path + '/' + name;
        if (!name.starts_with(sessionPrefix) || (own && own->folder() == folder))
            continue;
        // No lock file: a session being made this very moment, or a stranger; left alone.
        const int fd = ::open(
            (folder + '/' + std::string(lockName)).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // LOCK_NB makes a live session's lock fail at once instead of waiting for its process to
        // end.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // alive
            continue;
        }
        std::vector<RecoveryCopy> found;
        const std::vector<std::string> names = entries(folder);
        for (const std::string &entry : names) {
            if (entry.ends_with(metaSuffix)) {
                // One unreadable pair does not hide the others in the same folder.
                if (auto copy = readCopy(folder, entry))
                    found.push_back(std::move(*copy));
            }
        }
        if (found.empty()) {
            // Nothing in it: gone. Copies that do not check out stay, untouched, for a person.
            if (names.size() == 1)
                removeSession(folder);
            ::close(fd);
            continue;
        }
        // The descriptor stays open on purpose, as closing it would drop the lock; release()
        // closes it later.
        leftovers.claimed_.push_back({folder, fd});
        for (RecoveryCopy &copy : found)
            leftovers.copies_.push_back(std::move(copy));
    }
    // std::sort with a tie-break: clang with libstdc++ 12 flags stable_sort's temporary buffer.
    std::sort(leftovers.copies_.begin(), leftovers.copies_.end(),
        [](const RecoveryCopy &a, const RecoveryCopy &b) {
            // Equal times fall back to the path, so the order does not depend on the sort.
            return a.info.time != b.info.time ? a.info.time < b.info.time
                                              : a.bytesPath < b.bytesPath;
        });
    return leftovers;
}

// The source is left with no claims, so each descriptor is closed by one owner.
RecoveryLeftovers::RecoveryLeftovers(RecoveryLeftovers &&other) noexcept
    : claimed_(std::exchange(other.claimed_, {})), copies_(std::exchange(other.copies_, {}))
{ }

RecoveryLeftovers &RecoveryLeftovers::operator=(RecoveryLeftovers &&other) noexcept
{
    if (this != &other) {
        // The claims held so far are let go first, or their descriptors would stay open with no
        // owner. The self-check keeps this from emptying the object being assigned.
        release();
        claimed_ = std::exchange(other.claimed_, {});
        copies_ = std::exchange(other.copies_, {});
    }
    return *this;
}

RecoveryLeftovers::~RecoveryLeftovers()
{
    release();
}

// The files go while the locks are still held, so no other process can offer them in between.
void RecoveryLeftovers::discard()
{
    for (const Claimed &session : claimed_)
        removeSession(session.folder);
    release();
}

// Clearing the list makes a second call do nothing, as when the destructor follows discard(). The
// files are not touched, but copies() is empty afterwards.
void RecoveryLeftovers::release()
{
    for (const Claimed &session : claimed_)
        ::close(session.lockFd);
    claimed_.clear();
    copies_.clear();
}

} // namespace corvid

#include "AtomicSave.h"

#include "Background.h"
#include "ExtendedAttributes.h"
#include "FileDescriptor.h"
#include "FileName.h"
#include "TemporaryName.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

namespace corvid {

namespace {

// A chain of symbolic links longer than this is treated as a loop, as the kernel does.
constexpr int maxLinkHops = 40;

// The file a save replaces: a symbolic link is followed to its final target, which may not
// exist yet. Only the last component matters, since the rename happens in the target's folder.
std::expected<std::string, int> resolveLinks(std::string path)
{
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0)
            return errno == ENOENT ? std::expected<std::string, int>(std::move(path))
                                   : std::unexpected(errno);
        if (!S_ISLNK(status.st_mode))
            return path;
        std::string target(std::max<std::size_t>(std::size_t(status.st_size), 256), '\0');
        for (;;) {
            ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0)
                return std::unexpected(errno);
            if (std::size_t(n) < target.size()) {
                target.resize(std::size_t(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (target.starts_with('/')) {
            path = std::move(target);
        } else {
            auto slash = path.rfind('/');
            path = slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
        }
    }
    return std::unexpected(ELOOP);
}

// Attempts at a free temporary name before giving up: each is a random choice among 62^6, so
// only a folder that refuses every name (or a fault) gets this far.
constexpr int maxNameAttempts = 100;

// The temporary file of one save. Until it is renamed over the target, destroying it removes
// every trace: an unnamed file vanishes with its descriptor, a named one is unlinked.
class TemporaryFile
{
public:
    explicit TemporaryFile(int dirFd) : dirFd_(dirFd) { }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile()
    {
        if (!name_.empty())
            ::unlinkat(dirFd_, name_.c_str(), 0);
    }

    std::expected<void, int> create(const std::string &targetName)
    {
        // Unnamed first: if the process dies before the rename, nothing is left in the folder,
        // and no other user can open it, so it may have the usual mode from the start.
        fd_.reset(::openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (fd_)
            return {};
        // Filesystems without O_TMPFILE say so in one of these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return std::unexpected(errno);
        // A named file is visible in the folder while it is written: only its owner may read
        // it until it gets the target's mode, just before the rename.
        for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
            std::string name = temporaryName(targetName);
            fd_.reset(::openat(
                dirFd_, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (fd_) {
                name_ = std::move(name);
                // Here, and only here, saves that died leave their named files behind.
                removeLeftovers(dirFd_);
                return {};
            }
            if (errno != EEXIST)
                return std::unexpected(errno);
        }
        return std::unexpected(EEXIST);
    }

    int fd() const { return fd_.get(); }
    // Whether the file has a name in the folder (the fallback where O_TMPFILE is missing).
    bool named() const { return !name_.empty(); }

    // Renames the file over the target. The descriptor stays open for an unnamed file, and
    // closing it is left to close().
    std::expected<void, int> commit(const std::string &targetName)
    {
        if (!name_.empty()) {
            if (auto closed = close(); !closed)
                return closed;
            if (::renameat(dirFd_, name_.c_str(), dirFd_, targetName.c_str()) != 0)
                return std::unexpected(errno);
            name_.clear();
            return {};
        }
        for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
            const std::string name = temporaryName(targetName);
            int error = linkAndRename(name, targetName);
            if (error != EEXIST)
                return error == 0 ? std::expected<void, int>() : std::unexpected(error);
        }
        return std::unexpected(EEXIST);
    }

    std::expected<void, int> close()
    {
        if (!fd_)
            return {};
        if (int error = fd_.close())
            return std::unexpected(error);
        return {};
    }

private:
    // An unnamed file needs two steps, a link to a temporary name and the rename; a process
    // killed between them would leave that name behind. So a vfork child takes both steps:
    // once it exists it finishes them even if this process dies. Signals stay blocked around
    // it, since the child runs on this thread's memory; it only makes system calls.
    int linkAndRename(const std::string &name, const std::string &targetName)
    {
        const std::string procPath = "/proc/self/fd/" + std::to_string(fd_.get());
        const char *proc = procPath.c_str(), *temporary = name.c_str();
        const char *target = targetName.c_str();
        const int fd = fd_.get(), dirFd = dirFd_;

        sigset_t all, previous;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        const pid_t child = ::vfork();
        if (child == 0)
            ::_exit(linkAndRenameNow(fd, dirFd, proc, temporary, target));
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (child < 0)
            return linkAndRenameNow(fd, dirFd, proc, temporary, target);

        int status = 0;
        pid_t waited;
        do
            waited = ::waitpid(child, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (waited == child && WIFEXITED(status))
            return WEXITSTATUS(status);
        // The child's status was taken by someone else: the target's inode tells what happened.
        struct stat mine, now;
        if (::fstat(fd, &mine) != 0)
            return EIO;
        auto isMine = [&](const char *entry) {
            return ::fstatat(dirFd, entry, &now, AT_SYMLINK_NOFOLLOW) == 0
                && now.st_dev == mine.st_dev && now.st_ino == mine.st_ino;
        };
        if (isMine(target))
            return 0;
        if (isMine(temporary))
            ::unlinkat(dirFd, temporary, 0);
        return EIO;
    }

    // Through /proc, which needs no privilege; AT_EMPTY_PATH where /proc is missing.
    static int linkAndRenameNow(
        int fd, int dirFd, const char *proc, const char *temporary, const char *target)
    {
        if (::linkat(AT_FDCWD, proc, dirFd, temporary, AT_SYMLINK_FOLLOW) != 0
            && (errno != ENOENT || ::linkat(fd, "", dirFd, temporary, AT_EMPTY_PATH) != 0))
            return errno;
        if (::renameat(dirFd, temporary, dirFd, target) != 0) {
            int error = errno;
            ::unlinkat(dirFd, temporary, 0);
            return error;
        }
        return 0;
    }

    int dirFd_;
    FileDescriptor fd_;
    std::string name_;
};

std::expected<void, int> writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), maxTransfer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        // A regular file that accepts nothing has no room left.
        if (n == 0)
            return std::unexpected(ENOSPC);
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

// Gives the new file the old one's owner when allowed, its permission bits, never more, and its
// extended attributes and ACL: without the old group, the group's bits are dropped rather than
// granted to another group. Set-user-ID, set-group-ID and sticky bits are not carried over: the
// first two would lend their privilege to bytes just written (as an unprivileged write to the
// old file clears them too), and the last means nothing on a file.
std::expected<void, int> keepAttributes(int fd, const struct stat &old, const std::string &oldPath)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return std::unexpected(errno);
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        // Where that is not allowed the file becomes the user's; the group's bits go below.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)!::fchown(fd, uid_t(-1), old.st_gid);
        if (::fstat(fd, &now) != 0)
            return std::unexpected(errno);
    }
    const bool groupKept = now.st_gid == old.st_gid;
    mode_t mode = old.st_mode & 0777;
    if (!groupKept)
        mode &= ~mode_t(0070);
    if (::fchmod(fd, mode) != 0)
        return std::unexpected(errno);
    // With an ACL the group's bits are its mask; one the new file cannot match takes them away.
    if (!copyExtendedAttributes(oldPath, fd, groupKept) && ::fchmod(fd, mode & ~0070) != 0)
        return std::unexpected(errno);
    return {};
}

// The process's umask, read without changing it (umask(2) would, for every thread at once);
// a umask that cannot be read counts as the narrowest.
mode_t currentUmask()
{
    std::FILE *status = std::fopen("/proc/self/status", "re");
    if (!status)
        return 077;
    unsigned mask = 077;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "Umask: %o", &mask) == 1)
            break;
    }
    std::fclose(status);
    return mode_t(mask & 0777);
}

// A new file made under a name starts as 0600; it gets what 0666 less the umask would have
// given it. One that inherited its folder's default ACL keeps its narrower start.
std::expected<void, int> giveNewFileMode(int fd)
{
    if (::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0)
        return {};
    if (::fchmod(fd, 0666 & ~currentUmask()) != 0)
        return std::unexpected(errno);
    return {};
}

struct WriteFailure
{
    enum Kind { system, notRegular, folderSync };
    int error = 0;
    Kind kind = system;
    mode_t mode = 0;
};

std::expected<void, WriteFailure> replaceFile(const std::string &path, std::string_view bytes)
{
    auto fail = [](int error) { return std::unexpected(WriteFailure {error}); };
    auto target = resolveLinks(path);
    if (!target)
        return fail(target.error());
    const auto slash = target->rfind('/');
    const std::string folder = slash == std::string::npos ? "."
        : slash == 0                                      ? "/"
                                                          : target->substr(0, slash);
    const std::string name = slash == std::string::npos ? *target : target->substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return fail(EISDIR);

    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return fail(errno);

    struct stat old;
    bool exists = ::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return fail(errno);
    if (exists) {
        if (!S_ISREG(old.st_mode))
            return std::unexpected(WriteFailure {0, WriteFailure::notRegular, old.st_mode});
        // Renaming needs only the folder's permission; a file the user may not write stays.
        if (::faccessat(dir.get(), name.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(errno);
    }

    TemporaryFile temporary(dir.get());
    if (auto created = temporary.create(name); !created)
        return fail(created.error());
    if (auto written = writeAll(temporary.fd(), bytes); !written)
        return fail(written.error());
    // Only now, with every byte written, does the file get the mode it will have as the target.
    // An existing file keeps its bits; a new one has what the umask left of 0666.
    if (exists) {
        if (auto kept = keepAttributes(temporary.fd(), old, folder + '/' + name); !kept)
            return fail(kept.error());
    } else if (temporary.named()) {
        if (auto given = giveNewFileMode(temporary.fd()); !given)
            return fail(given.error());
    }
    if (::fsync(temporary.fd()) != 0)
        return fail(errno);
    if (auto committed = temporary.commit(name); !committed)
        return fail(committed.error());
    // Past the rename the new bytes are in place, so a failure from here on is reported as such.
    if (auto closed = temporary.close(); !closed)
        return std::unexpected(WriteFailure {closed.error(), WriteFailure::folderSync});
    if (::fsync(dir.get()) != 0)
        return std::unexpected(WriteFailure {errno, WriteFailure::folderSync});
    return {};
}

} // namespace

std::expected<void, FileError> AtomicSave::writeBytes(const QString &path, std::string_view bytes)
{
    const QByteArray encoded = FileName::encode(path);
    if (encoded.isEmpty())
        return std::unexpected(FileError::saving(path, ENOENT));
    auto replaced = replaceFile(encoded.toStdString(), bytes);
    if (replaced)
        return {};
    const WriteFailure &failure = replaced.error();
    switch (failure.kind) {
    case WriteFailure::notRegular:
        return std::unexpected(FileError::notRegular(path, failure.mode));
    case WriteFailure::folderSync:
        // The new bytes are in place but may not survive a power cut; the document stays unsaved.
        return std::unexpected(FileError::unconfirmed(path));
    case WriteFailure::system:
        break;
    }
    return std::unexpected(FileError::saving(path, failure.error));
}

std::expected<void, FileError> AtomicSave::writeContent(
    const QString &path, const jsoncore::JSONContent &content)
{
    try {
        // A text is saved as it stands: write the shared text rather than a copy of it.
        if (auto text = content.sharedText())
            return writeBytes(path, *text);
        return writeBytes(path, content.data());
    } catch (const std::bad_alloc &) {
        return std::unexpected(FileError::saving(path, ENOMEM));
    }
}

void AtomicSave::writeContent(const QString &path, jsoncore::JSONContent snapshot, QObject *context,
    std::function<void(std::expected<void, FileError>)> done)
{
    Q_ASSERT(context);
    using Result = std::expected<void, FileError>;
    runInBackground(
        context, [path, snapshot = std::move(snapshot)] { return writeContent(path, snapshot); },
        [done](Result result) { done(std::move(result)); },
        // Qt's storing of the result ran out of memory: reported as the save's failure.
        [done, path](
            std::exception_ptr) { done(std::unexpected(FileError::saving(path, ENOMEM))); });
}

} // namespace corvid

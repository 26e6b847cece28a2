#include "DocumentFile.h"

#include "Background.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

namespace corvid {

namespace {

// Linux moves at most about 2 GiB per read or write call.
constexpr std::size_t maxTransfer = std::size_t(1) << 30;
// A chain of symbolic links longer than this is treated as a loop, as the kernel does.
constexpr int maxLinkHops = 40;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) { }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now, reporting the error the destructor would swallow.
    int close()
    {
        int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

QString displayName(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QString errorCode(int error)
{
    const char *name = ::strerrorname_np(error);
    return name ? QString::fromLatin1(name) : QString::number(error);
}

QString typeError(const QString &path, mode_t mode)
{
    const QString name = displayName(path);
    if (S_ISDIR(mode))
        return QCoreApplication::translate("DocumentFile", "«%1» es una carpeta, no un archivo.")
            .arg(name);
    if (S_ISFIFO(mode))
        return QCoreApplication::translate(
            "DocumentFile", "«%1» es una tubería con nombre, no un archivo.")
            .arg(name);
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate("DocumentFile", "«%1» es un dispositivo, no un archivo.")
            .arg(name);
    if (S_ISSOCK(mode))
        return QCoreApplication::translate("DocumentFile", "«%1» es un socket, no un archivo.")
            .arg(name);
    return QCoreApplication::translate("DocumentFile", "«%1» no es un archivo normal.").arg(name);
}

QString readError(const QString &path, int error)
{
    const QString name = displayName(path);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate("DocumentFile", "No se encontró el archivo «%1».")
            .arg(name);
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("DocumentFile", "No tiene permiso para abrir «%1».")
            .arg(name);
    case EISDIR:
        return typeError(path, S_IFDIR);
    case ELOOP:
        return QCoreApplication::translate(
            "DocumentFile", "«%1» es un enlace simbólico que no lleva a ningún archivo.")
            .arg(name);
    case ENAMETOOLONG:
        return QCoreApplication::translate("DocumentFile", "La ruta de «%1» es demasiado larga.")
            .arg(name);
    case ENOMEM:
        return QCoreApplication::translate(
            "DocumentFile", "No hay memoria suficiente para abrir «%1».")
            .arg(name);
    case EMFILE:
    case ENFILE:
        return QCoreApplication::translate(
            "DocumentFile", "Hay demasiados archivos abiertos para abrir «%1».")
            .arg(name);
    case EIO:
        return QCoreApplication::translate("DocumentFile", "El disco falló al leer «%1».")
            .arg(name);
    default:
        return QCoreApplication::translate("DocumentFile", "No se pudo abrir «%1» (%2).")
            .arg(name, errorCode(error));
    }
}

QString writeError(const QString &path, int error)
{
    const QString name = displayName(path);
    switch (error) {
    case ENOSPC:
        return QCoreApplication::translate(
            "DocumentFile", "No hay espacio suficiente en el disco para guardar «%1».")
            .arg(name);
    case EDQUOT:
        return QCoreApplication::translate(
            "DocumentFile", "Se agotó su cuota de disco al guardar «%1».")
            .arg(name);
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("DocumentFile", "No tiene permiso para guardar «%1».")
            .arg(name);
    case EROFS:
        return QCoreApplication::translate(
            "DocumentFile", "No se puede guardar «%1» porque el disco es de solo lectura.")
            .arg(name);
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate(
            "DocumentFile", "No se encontró la carpeta donde guardar «%1».")
            .arg(name);
    case EISDIR:
        return typeError(path, S_IFDIR);
    case ELOOP:
        return readError(path, ELOOP);
    case ENAMETOOLONG:
        return readError(path, ENAMETOOLONG);
    case EFBIG:
        return QCoreApplication::translate(
            "DocumentFile", "«%1» es demasiado grande para este disco.")
            .arg(name);
    case ENOMEM:
        return QCoreApplication::translate(
            "DocumentFile", "No hay memoria suficiente para guardar «%1».")
            .arg(name);
    case EIO:
        return QCoreApplication::translate("DocumentFile", "El disco falló al guardar «%1».")
            .arg(name);
    default:
        return QCoreApplication::translate("DocumentFile", "No se pudo guardar «%1» (%2).")
            .arg(name, errorCode(error));
    }
}

// Filling fresh memory costs a page fault per 4 KiB, which for a large file takes as long as
// the copy itself; with 2 MiB pages the read of 100 MB measured 52 instead of 97 ms. Advice
// only: ignored where transparent huge pages are off.
void adviseHugePages(char *data, std::size_t size)
{
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    if (size < 4 * huge)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    (void)::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

// Reads until `bytes` holds `room` more bytes or the file ends; returns how many it read.
std::expected<std::size_t, int> readInto(int fd, std::string &bytes, std::size_t room)
{
    const std::size_t start = bytes.size();
    int error = 0;
    std::size_t got = 0;
    bytes.resize_and_overwrite(start + room, [&](char *data, std::size_t) {
        adviseHugePages(data + start, room);
        while (got < room) {
            ssize_t n = ::read(fd, data + start + got, std::min(room - got, maxTransfer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0)
                break;
            got += std::size_t(n);
        }
        return start + got;
    });
    if (error)
        return std::unexpected(error);
    return got;
}

// Below this a file is read by one thread: the threads would cost more than they save.
constexpr std::size_t parallelFrom = std::size_t(16) << 20;
constexpr std::size_t minimumPiece = std::size_t(8) << 20;
constexpr unsigned maximumReaders = 8;

// How many of the file's `size` bytes at `offset` land at `data`, up to the end of the file.
std::expected<std::size_t, int> readPiece(int fd, char *data, std::size_t offset, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, data + got, std::min(size - got, maxTransfer), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return got;
}

// Whether the file's bytes are in the page cache, judged by its middle and its end: only then
// is the read bound by memory, where threads help. From the disk, one reader in order keeps
// the device's read-ahead streaming.
bool isCached(int fd, std::size_t size)
{
    for (std::size_t offset : {size / 2, size - 1}) {
        char byte;
        iovec vector {&byte, 1};
        if (::preadv2(fd, &vector, 1, off_t(offset), RWF_NOWAIT) < 0 && errno == EAGAIN)
            return false;
    }
    return true;
}

// Reads the first `size` bytes of a large cached file into `bytes` with several threads, each
// taking a piece of its own: the page faults of the fresh buffer and the copy from the page
// cache, which bound such a read, then run side by side. Returns how many bytes it read in a
// row from the start; fewer than `size` when the file shrank meanwhile.
std::expected<std::size_t, int> readInParallel(int fd, std::string &bytes, std::size_t size)
{
    const auto readers = unsigned(std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), size / minimumPiece), 1,
        maximumReaders));
    std::size_t result = 0;
    int error = 0;
    // One byte more, as for a read in order: the check for growth needs no reallocation. Nothing
    // in here may throw, so nothing in here allocates but the threads, whose failure is caught.
    bytes.resize_and_overwrite(size + 1, [&](char *data, std::size_t) {
        adviseHugePages(data, size + 1);
        // Pieces end on huge page boundaries, so that no two threads fault the same page.
        constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
        const auto address = reinterpret_cast<std::uintptr_t>(data);
        std::array<std::size_t, maximumReaders + 1> bounds {};
        for (unsigned i = 1; i < readers; ++i) {
            const std::uintptr_t cut = (address + size / readers * i + huge - 1) & ~(huge - 1);
            bounds[i] = std::clamp<std::size_t>(cut - address, bounds[i - 1], size);
        }
        bounds[readers] = size;
        std::array<std::expected<std::size_t, int>, maximumReaders> got {};
        const auto readOne = [&](unsigned i) noexcept {
            got[i] = readPiece(fd, data + bounds[i], bounds[i], bounds[i + 1] - bounds[i]);
        };
        {
            std::array<std::jthread, maximumReaders> threads;
            for (unsigned i = 1; i < readers; ++i) {
                try {
                    threads[i] = std::jthread(readOne, i);
                } catch (...) {
                    readOne(i); // no thread to be had: this one reads that piece as well
                }
            }
            readOne(0);
        }
        // The bytes read in a row: a piece that came up short is where the file ended.
        for (unsigned i = 0; i < readers; ++i) {
            if (!got[i]) {
                error = got[i].error();
                return std::size_t(0);
            }
            result = bounds[i] + *got[i];
            if (result < bounds[i + 1])
                break;
        }
        return result;
    });
    if (error)
        return std::unexpected(error);
    return result;
}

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

std::string randomSuffix()
{
    static constexpr char alphabet[]
        = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator {std::random_device {}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string suffix(6, '\0');
    for (char &c : suffix)
        c = alphabet[pick(generator)];
    return suffix;
}

// A hidden name beside the target; the target's name is cut so that the whole stays within
// the usual 255-byte limit.
std::string temporaryName(const std::string &name)
{
    // Appended piece by piece: g++ 12 flags "." + std::string with a false -Wrestrict.
    std::string result(1, '.');
    result.append(name, 0, 200).append(1, '.').append(randomSuffix());
    return result;
}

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
        // Unnamed first: if the process dies before the rename, nothing is left in the folder.
        fd_.reset(::openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (fd_)
            return {};
        // Filesystems without O_TMPFILE say so in one of these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return std::unexpected(errno);
        for (;;) {
            std::string name = temporaryName(targetName);
            fd_.reset(::openat(
                dirFd_, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666));
            if (fd_) {
                name_ = std::move(name);
                return {};
            }
            if (errno != EEXIST)
                return std::unexpected(errno);
        }
    }

    int fd() const { return fd_.get(); }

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
        for (;;) {
            const std::string name = temporaryName(targetName);
            int error = linkAndRename(name, targetName);
            if (error != EEXIST)
                return error == 0 ? std::expected<void, int>() : std::unexpected(error);
        }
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

// Gives the new file the old one's owner when allowed and its permission bits, never more:
// without the old group, the group's bits are dropped rather than granted to another group.
std::expected<void, int> keepAttributes(int fd, const struct stat &old)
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
    mode_t mode = old.st_mode & 0777;
    if (now.st_gid != old.st_gid)
        mode &= ~mode_t(0070);
    if (::fchmod(fd, mode) != 0)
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
    // An existing file keeps its bits; a new one has what the umask left of 0666.
    if (exists) {
        if (auto kept = keepAttributes(temporary.fd(), old); !kept)
            return fail(kept.error());
    }
    if (auto written = writeAll(temporary.fd(), bytes); !written)
        return fail(written.error());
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

std::expected<std::string, FileError> DocumentFile::readBytes(const QString &path)
{
    auto fail = [&](int error) { return std::unexpected(FileError {readError(path, error)}); };
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty())
        return fail(ENOENT);

    // The type is checked before opening: opening a FIFO for reading waits for a writer.
    struct stat status;
    if (::stat(encoded.constData(), &status) != 0)
        return fail(errno);
    if (!S_ISREG(status.st_mode))
        return std::unexpected(FileError {typeError(path, status.st_mode)});
    // O_NONBLOCK in case the path became a FIFO since; it does nothing to a regular file.
    FileDescriptor fd(::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return fail(errno);
    if (::fstat(fd.get(), &status) != 0)
        return fail(errno);
    if (!S_ISREG(status.st_mode))
        return std::unexpected(FileError {typeError(path, status.st_mode)});
    (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    try {
        std::string bytes;
        const auto size = std::size_t(status.st_size);
        std::expected<std::size_t, int> got = 0;
        // One byte more than the size, so that the end of file is seen without a reallocation.
        std::size_t room = size + 1;
        if (size >= parallelFrom && isCached(fd.get(), size)) {
            got = readInParallel(fd.get(), bytes, size);
            if (got && *got == size) {
                // Then on in order from the end of what was read, as below.
                if (::lseek(fd.get(), off_t(size), SEEK_SET) < 0)
                    return fail(errno);
                room = 1;
                got = readInto(fd.get(), bytes, room);
            }
        } else {
            got = readInto(fd.get(), bytes, room);
        }
        // A file that grew meanwhile (or reports no size, as /proc does) is read to its end.
        while (got && *got == room) {
            room = std::max<std::size_t>(bytes.size(), 1 << 16);
            got = readInto(fd.get(), bytes, room);
        }
        if (!got)
            return fail(got.error());
        return bytes;
    } catch (const std::bad_alloc &) {
        return fail(ENOMEM);
    } catch (const std::length_error &) {
        return fail(ENOMEM);
    }
}

std::expected<void, FileError> DocumentFile::writeAtomically(
    const QString &path, std::string_view bytes)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty())
        return std::unexpected(FileError {writeError(path, ENOENT)});
    auto replaced = replaceFile(encoded.toStdString(), bytes);
    if (replaced)
        return {};
    const WriteFailure &failure = replaced.error();
    switch (failure.kind) {
    case WriteFailure::notRegular:
        return std::unexpected(FileError {typeError(path, failure.mode)});
    case WriteFailure::folderSync:
        // The new bytes are in place but may not survive a power cut; the document stays unsaved.
        return std::unexpected(FileError {QCoreApplication::translate("DocumentFile",
            "«%1» se guardó, pero el disco no confirmó el cambio: vuelva a guardarlo.")
                                              .arg(displayName(path))});
    case WriteFailure::system:
        break;
    }
    return std::unexpected(FileError {writeError(path, failure.error)});
}

namespace {

using ContentResult = std::expected<jsoncore::JSONContent, FileError>;

ContentResult loadContent(const QString &path)
{
    try {
        auto bytes = DocumentFile::readBytes(path);
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        auto content = jsoncore::JSONContent::fromData(std::move(*bytes));
        if (!content)
            return std::unexpected(
                FileError {QString::fromStdString(content.error().errorDescription())});
        return std::move(*content);
    } catch (const std::bad_alloc &) {
        return std::unexpected(FileError {readError(path, ENOMEM)});
    }
}

// The reads started ahead, by absolute path, until readContent takes them.
class ReadsAhead
{
public:
    using Read = std::shared_ptr<std::future<ContentResult>>;

    void start(const QString &path)
    {
        const std::lock_guard lock(mutex_);
        if (reads_.contains(path))
            return;
        try {
            reads_.emplace(path,
                std::make_shared<std::future<ContentResult>>(
                    std::async(std::launch::async, loadContent, path)));
        } catch (...) {
            // No thread to be had: the file is read when it is asked for.
        }
    }

    Read take(const QString &path)
    {
        const std::lock_guard lock(mutex_);
        auto found = reads_.find(path);
        if (found == reads_.end())
            return nullptr;
        Read read = std::move(found->second);
        reads_.erase(found);
        return read;
    }

private:
    std::mutex mutex_;
    std::map<QString, Read> reads_;
};

ReadsAhead &readsAhead()
{
    static ReadsAhead reads;
    return reads;
}

} // namespace

void DocumentFile::readAhead(const QStringList &paths)
{
    for (const QString &path : paths)
        readsAhead().start(QFileInfo(path).absoluteFilePath());
}

void DocumentFile::readContent(const QString &path, QObject *context,
    std::function<void(std::expected<jsoncore::JSONContent, FileError>)> done)
{
    Q_ASSERT(context);
    runInBackground(
        context,
        [path, ahead = readsAhead().take(QFileInfo(path).absoluteFilePath())]() -> ContentResult {
            if (ahead) {
                try {
                    return ahead->get();
                } catch (...) {
                    // It threw what a read does not catch: read again, as without it.
                }
            }
            return loadContent(path);
        },
        [done = std::move(done)](ContentResult result) { done(std::move(result)); });
}

void DocumentFile::writeContent(const QString &path, jsoncore::JSONContent snapshot,
    QObject *context, std::function<void(std::expected<void, FileError>)> done)
{
    Q_ASSERT(context);
    using Result = std::expected<void, FileError>;
    runInBackground(
        context,
        [path, snapshot = std::move(snapshot)]() -> Result {
            try {
                // A text is saved as it stands: write the shared text rather than a copy of it.
                if (auto text = snapshot.sharedText())
                    return writeAtomically(path, *text);
                return writeAtomically(path, snapshot.data());
            } catch (const std::bad_alloc &) {
                return std::unexpected(FileError {writeError(path, ENOMEM)});
            }
        },
        [done = std::move(done)](Result result) { done(std::move(result)); });
}

} // namespace corvid

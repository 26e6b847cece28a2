// Preloaded into the helper process (LD_PRELOAD) to make the disk fail on demand, the way a
// full disk does, in one folder only. Read from the environment at every call:
//
//   CORVID_SHIM_DIR=<folder>        the only folder whose files and entries are affected
//   CORVID_SHIM_ROOM=<bytes>        no file there grows past this size: the write that crosses
//                                   it is cut short, the next fails with ENOSPC
//   CORVID_SHIM_FAIL=<call>         create | fsync | link | rename fail with ENOSPC,
//                                   dirsync (fsync of the folder itself) fails with EIO,
//                                   exists makes every new name there taken (EEXIST)
//   CORVID_SHIM_NO_TMPFILE=1        O_TMPFILE is refused, as on a filesystem without it
//   CORVID_SHIM_LOG=<file>          appends a line per call on a named file there, with the
//                                   file's mode as anyone could see it at that moment:
//                                   "create excl 0600", "write 0600", "fchmod 0640",
//                                   "fchown 0600", "fsetxattr 0640", "fsync 0640", "rename 0640"
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template<class Function>
Function *next(const char *name)
{
    return reinterpret_cast<Function *>(::dlsym(RTLD_NEXT, name));
}

// The functions replaced, looked up once, before the program runs: the save's last calls are
// made in a vfork child, which should not have to enter the dynamic linker.
struct Real
{
    int (*openat)(int, const char *, int, ...) = next<int(int, const char *, int, ...)>("openat");
    int (*openat64)(int, const char *, int, ...)
        = next<int(int, const char *, int, ...)>("openat64");
    ssize_t (*write)(int, const void *, size_t) = next<ssize_t(int, const void *, size_t)>("write");
    int (*fsync)(int) = next<int(int)>("fsync");
    int (*fdatasync)(int) = next<int(int)>("fdatasync");
    int (*linkat)(int, const char *, int, const char *, int)
        = next<int(int, const char *, int, const char *, int)>("linkat");
    int (*renameat)(int, const char *, int, const char *)
        = next<int(int, const char *, int, const char *)>("renameat");
    int (*rename)(const char *, const char *) = next<int(const char *, const char *)>("rename");
    int (*fchmod)(int, mode_t) = next<int(int, mode_t)>("fchmod");
    int (*fchown)(int, uid_t, gid_t) = next<int(int, uid_t, gid_t)>("fchown");
    int (*fsetxattr)(int, const char *, const void *, size_t, int)
        = next<int(int, const char *, const void *, size_t, int)>("fsetxattr");
};

const Real &real()
{
    static const Real functions;
    return functions;
}

[[gnu::constructor]] void lookUpEarly()
{
    real();
}

const char *folder()
{
    const char *dir = std::getenv("CORVID_SHIM_DIR");
    return dir && *dir ? dir : nullptr;
}

bool failing(const char *call)
{
    const char *fail = std::getenv("CORVID_SHIM_FAIL");
    return fail && folder() && std::strcmp(fail, call) == 0;
}

std::string fdPath(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 ? std::string(target, std::size_t(n)) : std::string();
}

bool isFolder(const std::string &path)
{
    const char *dir = folder();
    return dir && path == dir;
}

// A regular file in the folder; an unnamed one reads as "<folder>/#123 (deleted)".
bool inFolder(const std::string &path)
{
    const char *dir = folder();
    if (!dir)
        return false;
    const std::size_t length = std::strlen(dir);
    return path.size() > length && path.compare(0, length, dir) == 0 && path[length] == '/';
}

bool fileInFolder(int fd)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && inFolder(fdPath(fd));
}

// Where (dirfd, name) points, as far as the checks above need.
std::string entryPath(int dirfd, const char *name)
{
    if (name[0] == '/')
        return name;
    std::string base;
    if (dirfd == AT_FDCWD) {
        char cwd[4096];
        base = ::getcwd(cwd, sizeof cwd) ? cwd : "";
    } else {
        base = fdPath(dirfd);
    }
    return base + "/" + name;
}

bool entryInFolder(int dirfd, const char *name)
{
    return inFolder(entryPath(dirfd, name));
}

int fail(int error)
{
    errno = error;
    return -1;
}

// One line of the log, from the mode in `status`; errno is left as the call set it.
void log(const char *event, const struct stat &status)
{
    const char *file = std::getenv("CORVID_SHIM_LOG");
    if (!file || !*file)
        return;
    const int saved = errno;
    char line[64];
    const int length
        = std::snprintf(line, sizeof line, "%s %04o\n", event, unsigned(status.st_mode & 07777));
    const int fd = real().openat(AT_FDCWD, file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!real().write(fd, line, size_t(length));
        ::close(fd);
    }
    errno = saved;
}

// Logs a call on a named file of the folder; an unnamed one has no name anyone could open.
void logFile(const char *event, int fd)
{
    struct stat status;
    if (std::getenv("CORVID_SHIM_LOG") && fileInFolder(fd) && ::fstat(fd, &status) == 0
        && status.st_nlink > 0)
        log(event, status);
}

// The mode argument comes only with the flags that create a file; reading it otherwise would
// read past the arguments.
int openAt(
    int (*next)(int, const char *, int, ...), int dirfd, const char *path, int flags, va_list args)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        mode = mode_t(va_arg(args, unsigned));
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        std::string where = entryPath(dirfd, path);
        if (where.ends_with("/."))
            where.resize(where.size() - 2);
        if (isFolder(where)) {
            if (const char *off = std::getenv("CORVID_SHIM_NO_TMPFILE"); off && *off == '1')
                return fail(EOPNOTSUPP);
            if (failing("create"))
                return fail(ENOSPC);
        }
    } else if ((flags & O_CREAT) && entryInFolder(dirfd, path)) {
        if (failing("create"))
            return fail(ENOSPC);
        if (failing("exists") && (flags & O_EXCL))
            return fail(EEXIST);
        const int fd = next(dirfd, path, flags, mode);
        if (fd >= 0)
            logFile(flags & O_EXCL ? "create excl" : "create", fd);
        return fd;
    }
    return next(dirfd, path, flags, mode);
}

} // namespace

extern "C" {

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = openAt(real().openat, dirfd, path, flags, args);
    va_end(args);
    return fd;
}

// The same call under its large-file name, which some callers reach directly.
int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = openAt(real().openat64, dirfd, path, flags, args);
    va_end(args);
    return fd;
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    logFile("write", fd);
    const char *room = std::getenv("CORVID_SHIM_ROOM");
    if (room && count > 0 && fileInFolder(fd)) {
        const off_t limit = off_t(std::strtoll(room, nullptr, 10));
        const off_t offset = ::lseek(fd, 0, SEEK_CUR);
        if (offset >= limit)
            return fail(ENOSPC);
        count = std::min(count, size_t(limit - offset));
    }
    return real().write(fd, buffer, count);
}

int fsync(int fd)
{
    logFile("fsync", fd);
    if (failing("fsync") && fileInFolder(fd))
        return fail(ENOSPC);
    if (failing("dirsync") && isFolder(fdPath(fd)))
        return fail(EIO);
    return real().fsync(fd);
}

int fdatasync(int fd)
{
    if (failing("fsync") && fileInFolder(fd))
        return fail(ENOSPC);
    return real().fdatasync(fd);
}

int linkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags)
{
    if (failing("link") && entryInFolder(newdirfd, newpath))
        return fail(ENOSPC);
    if (failing("exists") && entryInFolder(newdirfd, newpath))
        return fail(EEXIST);
    return real().linkat(olddirfd, oldpath, newdirfd, newpath, flags);
}

int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath)
{
    if (failing("rename") && entryInFolder(newdirfd, newpath))
        return fail(ENOSPC);
    struct stat status;
    if (std::getenv("CORVID_SHIM_LOG") && entryInFolder(newdirfd, newpath)
        && ::fstatat(olddirfd, oldpath, &status, AT_SYMLINK_NOFOLLOW) == 0)
        log("rename", status);
    return real().renameat(olddirfd, oldpath, newdirfd, newpath);
}

int rename(const char *oldpath, const char *newpath)
{
    if (failing("rename") && entryInFolder(AT_FDCWD, newpath))
        return fail(ENOSPC);
    return real().rename(oldpath, newpath);
}

int fchmod(int fd, mode_t mode)
{
    const int result = real().fchmod(fd, mode);
    logFile("fchmod", fd);
    return result;
}

int fchown(int fd, uid_t owner, gid_t group)
{
    const int result = real().fchown(fd, owner, group);
    logFile("fchown", fd);
    return result;
}

int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    const int result = real().fsetxattr(fd, name, value, size, flags);
    logFile("fsetxattr", fd);
    return result;
}

} // extern "C"

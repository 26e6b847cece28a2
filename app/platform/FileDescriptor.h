// FileDescriptor: an owned POSIX file descriptor, closed when it goes, for the file reader and
// the atomic save. Internal to app/platform; not for the layers above.
//
//   FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return errno;           // -1 reads as false
//   if (int error = fd.close()) ...  // closes now, with the error the destructor would swallow
//
// Not thread-safe: one owner at a time, like the descriptor it holds.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

namespace corvid {

// Linux moves at most about 2 GiB per read or write call: no call is asked for more than this.
inline constexpr std::size_t maxTransfer = std::size_t(1) << 30;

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

} // namespace corvid

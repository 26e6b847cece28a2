#include "FileReader.h"

#include "Background.h"
#include "FileDescriptor.h"
#include "FileName.h"

#include <jsoncore/EncodingRepair.h>
#include <jsoncore/ParallelPieces.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace corvid {

namespace {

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
        jsoncore::runPieces<maximumReaders>(readers, readOne);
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

} // namespace

std::expected<std::string, FileError> FileReader::readBytes(const QString &path)
{
    auto fail = [&](int error) { return std::unexpected(FileError::reading(path, error)); };
    const QByteArray encoded = FileName::encode(path);
    if (encoded.isEmpty())
        return fail(ENOENT);

    // The type is checked before opening: opening a FIFO for reading waits for a writer.
    struct stat status;
    if (::stat(encoded.constData(), &status) != 0)
        return fail(errno);
    if (!S_ISREG(status.st_mode))
        return std::unexpected(FileError::notRegular(path, status.st_mode));
    // O_NONBLOCK in case the path became a FIFO since; it does nothing to a regular file.
    FileDescriptor fd(::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return fail(errno);
    if (::fstat(fd.get(), &status) != 0)
        return fail(errno);
    if (!S_ISREG(status.st_mode))
        return std::unexpected(FileError::notRegular(path, status.st_mode));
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

namespace {

using ContentResult = std::expected<jsoncore::JSONContent, FileError>;

// Runs `build` (which reads the file), a lack of memory or of threads a failure like any other.
template<class Build>
ContentResult guarded(const QString &path, Build build)
{
    try {
        return build();
    } catch (const std::bad_alloc &) {
        return std::unexpected(FileError::reading(path, ENOMEM));
    } catch (const std::length_error &) {
        return std::unexpected(FileError::reading(path, ENOMEM));
    } catch (const std::system_error &error) {
        return std::unexpected(FileError::reading(path, error.code().value()));
    }
}

// Only the UTF-8 check refuses bytes.
FileError notUTF8(const jsoncore::JSONParseError &error, bool utf16)
{
    return utf16 ? FileError::utf16() : FileError::notUTF8(error.line, error.column);
}

bool startsAsUTF16(std::string_view bytes)
{
    return jsoncore::EncodingRepair::detect(bytes) != jsoncore::EncodingRepair::Source::utf8;
}

ContentResult loadContent(const QString &path, FileReader::Parsing parsing)
{
    return guarded(path, [&]() -> ContentResult {
        auto bytes = FileReader::readBytes(path);
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        const bool utf16 = startsAsUTF16(*bytes);
        // The content keeps the very buffer read, which the text view shares in turn.
        auto content = jsoncore::JSONContent::fromData(std::move(*bytes), parsing);
        if (!content)
            return std::unexpected(notUTF8(content.error(), utf16));
        return std::move(*content);
    });
}

ContentResult loadRepaired(
    const QString &path, FileError::Repair repair, FileReader::Parsing parsing)
{
    return guarded(path, [&]() -> ContentResult {
        auto bytes = FileReader::readBytes(path);
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        const bool utf16 = startsAsUTF16(*bytes);
        std::string text = repair == FileError::Repair::convertUTF16 && utf16
            ? jsoncore::EncodingRepair::fromUTF16(*bytes)
            : jsoncore::EncodingRepair::replacingInvalidUTF8(*bytes);
        *bytes = std::string();
        auto content = jsoncore::JSONContent::fromData(std::move(text), parsing);
        if (!content) // not expected: the text is UTF-8 now
            return std::unexpected(notUTF8(content.error(), false));
        return std::move(*content);
    });
}

// The reads started ahead, by absolute path, until readContent takes them.
class ReadsAhead
{
public:
    using Read = std::shared_ptr<std::future<ContentResult>>;

    void start(const QString &path, FileReader::Parsing parsing)
    {
        const std::lock_guard lock(mutex_);
        if (reads_.contains(path))
            return;
        try {
            reads_.emplace(path,
                std::make_shared<std::future<ContentResult>>(
                    std::async(std::launch::async, loadContent, path, parsing)));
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

void FileReader::readAhead(const QStringList &paths, Parsing parsing)
{
    for (const QString &path : paths)
        readsAhead().start(FileName::absolute(path), parsing);
}

void FileReader::readContent(const QString &path, QObject *context,
    std::function<void(std::expected<jsoncore::JSONContent, FileError>)> done, Parsing parsing)
{
    Q_ASSERT(context);
    runInBackground(
        context,
        [path, parsing, ahead = readsAhead().take(FileName::absolute(path))]() -> ContentResult {
            if (ahead) {
                try {
                    return ahead->get();
                } catch (...) {
                    // It threw what a read does not catch: read again, as without it.
                }
            }
            return loadContent(path, parsing);
        },
        [done](ContentResult result) { done(std::move(result)); },
        // What escaped the job, its result's storing included: never an exception on the
        // context's thread, where it would end the process with every window in it.
        [done, path](
            std::exception_ptr) { done(std::unexpected(FileError::reading(path, ENOMEM))); });
}

void FileReader::readRepaired(const QString &path, FileError::Repair repair, QObject *context,
    std::function<void(std::expected<jsoncore::JSONContent, FileError>)> done, Parsing parsing)
{
    Q_ASSERT(context);
    runInBackground(
        context, [path, repair, parsing] { return loadRepaired(path, repair, parsing); },
        [done](ContentResult result) { done(std::move(result)); },
        [done, path](
            std::exception_ptr) { done(std::unexpected(FileError::reading(path, ENOMEM))); });
}

} // namespace corvid

// DocumentFile: the document host's file side: a file's bytes in, a snapshot's bytes out.
//
//   DocumentFile::readContent(path, window, [](auto content) { ... });   // parsed off the GUI
//   thread DocumentFile::writeContent(path, document.snapshot(), window, [](auto result) { ... });
//
// Saving never loses data: the bytes go to a temporary file in the target's folder, every write
// and flush is checked and the file is synced before it is renamed over the target, and the
// folder is synced after. Any failure leaves the original byte for byte as it was. Permission
// bits are kept (never widened); a symbolic link is written through to its target.
#pragma once

#include <jsoncore/JSONContent.h>

#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace corvid {

// One Spanish sentence for the user, naming the file.
struct FileError
{
    QString message;
};

class DocumentFile
{
public:
    // Blocking: call off the GUI thread. Refuses what is not a regular file (a folder, a FIFO,
    // a device) instead of blocking on it.
    static std::expected<std::string, FileError> readBytes(const QString &path);
    static std::expected<void, FileError> writeAtomically(
        const QString &path, std::string_view bytes);

    // Read and build the content on a worker thread; `done` runs on context's thread, and not
    // at all if context is gone. A file that is not UTF-8 fails with the parse error's
    // description.
    static void readContent(const QString &path, QObject *context,
        std::function<void(std::expected<jsoncore::JSONContent, FileError>)> done);
    // Build the snapshot's bytes and write them on a worker thread; `done` as above.
    static void writeContent(const QString &path, jsoncore::JSONContent snapshot, QObject *context,
        std::function<void(std::expected<void, FileError>)> done);
};

} // namespace corvid

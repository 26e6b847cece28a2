// DocumentFile: the document host's file side: a file's bytes in, a snapshot's bytes out.
//
//   DocumentFile::readContent(path, window, [](auto content) { ... });  // both off the GUI
//   DocumentFile::writeContent(path, snapshot, window, [](auto result) { ... });  // thread
//   DocumentFile::readAhead(files);   // before the application exists; readContent takes them
//
// Saving never loses data: the bytes go to a temporary file in the target's folder (unnamed
// where the filesystem allows, so that a crash leaves nothing behind), every write is checked
// and the file is synced before it is renamed over the target, and the folder is synced after.
// Any failure before the rename leaves the original byte for byte as it was and no temporary
// file. An existing file keeps its permission bits (never widened) and, where allowed, its
// owner; a new one gets 0666 less the umask. A symbolic link is written through to its target
// and stays a link. A hard link is split, as with any replacement by rename. A file the user
// may not write is refused even when its folder would allow replacing it.
#pragma once

#include <jsoncore/JSONContent.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace corvid {

// One Spanish sentence for the user, naming the file (its last path component).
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
    // Blocking. Also fails, with its own message, when the folder could not be synced after
    // the rename: the new bytes are then in place, but the save should be retried.
    static std::expected<void, FileError> writeAtomically(
        const QString &path, std::string_view bytes);

    // Read and build the content on a worker thread; `done` runs on context's thread, and not
    // at all if context is gone. A file that is not UTF-8 fails with the parse error's
    // description.
    static void readContent(const QString &path, QObject *context,
        std::function<void(std::expected<jsoncore::JSONContent, FileError>)> done);
    // Starts reading and building the content of each file at once, each on a thread of its
    // own, so that the files named at launch are read while the application is still being set
    // up. The next readContent of one of these files (by absolute path) takes that result,
    // failure included, instead of reading the file again; its messages are built as it reads,
    // so any translator is installed first. A read never taken is kept until exit.
    static void readAhead(const QStringList &paths);
    // Build the snapshot's bytes and write them on a worker thread; `done` as above. The write
    // completes even when context is gone meanwhile.
    static void writeContent(const QString &path, jsoncore::JSONContent snapshot, QObject *context,
        std::function<void(std::expected<void, FileError>)> done);
};

} // namespace corvid

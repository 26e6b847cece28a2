// AtomicSave: a document's bytes written over a file so that a failure never loses data.
//
//   AtomicSave::writeContent(path, snapshot, window, [](auto result) { ... });  // off the GUI
//   AtomicSave::writeBytes(path, bytes);                         // blocking, on any thread
//
// The bytes go to a temporary file in the target's folder (unnamed where the filesystem
// allows, so that a crash leaves nothing behind), every write is checked and the file is
// synced before it is renamed over the target, and the folder is synced after. Any failure
// before the rename leaves the original byte for byte as it was and no temporary file, and
// comes back as the FileError for the errno that caused it. Where the temporary file must have
// a name, it is created 0600 and gets its final mode only once written; such files left by a
// save that died are removed by a later save into that folder once a minute old. An existing
// file keeps its permission bits (never widened), its extended attributes and POSIX ACL and,
// where allowed, its owner; a new one gets 0666 less the umask. A symbolic link is written through
// to its target and stays a link. A hard link is split, as with any replacement by rename. A file
// the user may not write is refused even when its folder would allow replacing it, and what is not
// a regular file is refused untouched.
#pragma once

#include "FileError.h"

#include <jsoncore/JSONContent.h>

#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <string_view>

namespace corvid {

class AtomicSave
{
public:
    // Blocking. Also fails, with FileError::unconfirmed, when the folder could not be synced
    // after the rename: the new bytes are then in place, but the save should be retried.
    static std::expected<void, FileError> writeBytes(const QString &path, std::string_view bytes);

    // Blocking: a content's bytes (see JSONContent::data), its text written as it stands,
    // without a copy. Running out of memory fails with the FileError for ENOMEM.
    static std::expected<void, FileError> writeContent(
        const QString &path, const jsoncore::JSONContent &content);

    // Builds the snapshot's bytes and writes them on a worker thread; `done` runs on context's
    // thread, and not at all if context is gone. The write completes even when context is gone
    // meanwhile.
    static void writeContent(const QString &path, jsoncore::JSONContent snapshot, QObject *context,
        std::function<void(std::expected<void, FileError>)> done);
};

} // namespace corvid

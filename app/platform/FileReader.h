// FileReader: a file's bytes, or the document content built from them, read off the GUI thread.
//
//   FileReader::readContent(path, window, [](auto content) { ... });  // on window's thread
//   FileReader::readAhead(files);  // before the application exists; readContent takes them
//
// Reading never changes the file. What is not a regular file (a folder, a FIFO, a device, a
// socket) is refused with its own message instead of blocked on; any other failure comes back
// as the FileError for the errno that caused it, and a file that is not UTF-8 as the place of
// its first bad byte (or as UTF-16), with the repair that opens a copy of it anyway. Running out of
// memory is a failure like any other, never an exception. A large file already in the page cache is
// read by several threads at once; from the disk, by one in order.
#pragma once

#include "FileError.h"

#include <jsoncore/JSONContent.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <string>

namespace corvid {

class FileReader
{
public:
    // Blocking: call off the GUI thread. A file that grows while it is read (or reports no size,
    // as /proc does) is read to its end.
    static std::expected<std::string, FileError> readBytes(const QString &path);

    // Whether the content's tree is parsed as the file is read, or left to be parsed when asked
    // for (a document opening in text mode shows its text first).
    using Parsing = jsoncore::JSONContent::Parsing;

    // Reads and builds the content on a worker thread; `done` runs on context's thread, and not
    // at all if context is gone.
    static void readContent(const QString &path, QObject *context,
        std::function<void(std::expected<jsoncore::JSONContent, FileError>)> done,
        Parsing parsing = Parsing::now);
    // Starts reading and building the content of each file at once, each on a thread of its
    // own, so that the files named at launch are read while the application is still being set
    // up. The next readContent of one of these files (by absolute path) takes that result,
    // failure included, instead of reading the file again; its messages are built as it reads,
    // so any translator is installed first. A read never taken is kept until exit.
    static void readAhead(const QStringList &paths, Parsing parsing = Parsing::now);
    // As readContent, for a file refused as not UTF-8 (its FileError's repair): the content of
    // a copy made UTF-8 as `repair` says, the file itself only read (one that is no longer
    // UTF-16 has its bad sequences replaced instead).
    static void readRepaired(const QString &path, FileError::Repair repair, QObject *context,
        std::function<void(std::expected<jsoncore::JSONContent, FileError>)> done,
        Parsing parsing = Parsing::now);
};

} // namespace corvid

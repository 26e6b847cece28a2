// FileError: why a file could not be read or saved, as one Spanish sentence for the user that
// names the file by its last path component (the whole path when it has none).
//
//   return std::unexpected(FileError::reading(path, errno));  // "No se encontró el archivo
//   «a.json»." return std::unexpected(FileError::saving(path, ENOSPC));  // "No hay espacio
//   suficiente …"
//
// Each factory maps an errno value (or a file type) to its sentence; an errno without a
// sentence of its own gives the general one with the error's name, "No se pudo abrir «a.json»
// (EXDEV)". The texts go through QCoreApplication::translate, so they are built in the
// language of the translator installed at the time; safe to call on any thread.
#pragma once

#include <QString>

#include <sys/types.h>

namespace corvid {

struct FileError
{
    QString message;
    // A file that was read but is not UTF-8 may still open as a repaired copy (FileReader::
    // readRepaired): its bad sequences replaced, or its UTF-16 converted.
    enum class Repair { none, replaceInvalidUTF8, convertUTF16 };
    Repair repair = Repair::none;
    // The user stopped the work ("Cancelar"): nothing was written, and nothing is to be said.
    bool cancelled = false;

    // A failure to open or read `path`, from the errno of the call that failed.
    static FileError reading(const QString &path, int error);
    // A failure to save `path`, from the errno of the call that failed.
    static FileError saving(const QString &path, int error);
    // `path` is a folder, a FIFO, a device or a socket (from `mode`'s type bits), not a file.
    static FileError notRegular(const QString &path, mode_t mode);
    // The new bytes replaced `path`, but its folder could not be synced: they may not survive
    // a power cut, and the save should be retried.
    static FileError unconfirmed(const QString &path);
    // The bytes are not UTF-8: the first bad one is at `line`, `column` (as a parse error
    // counts them), or the file starts with a UTF-16 byte order mark.
    static FileError notUTF8(qint64 line, qint64 column);
    static FileError utf16();
    static FileError cancellation() { return {QString(), Repair::none, true}; }
};

} // namespace corvid

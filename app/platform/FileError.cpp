/*
 * Picks the Spanish sentence for a failed read or save and wraps it in the struct that callers
 * return. The factories at the end forward to private functions that choose by errno or by the
 * mode's type bits; the one for saving borrows from the others where their sentence mentions
 * neither opening nor saving. Nothing is kept between calls, and errno itself is not read here:
 * the caller passes the value it saw.
 */
#include "FileError.h"

#include "FileName.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace corvid {

// Every text keeps the translation context it was first written under, "DocumentFile", so that
// a translation made for it still applies; each is a literal in its call, where lupdate finds it.

namespace {

QString displayName(const QString &path)
{
    // A path that ends in a slash has an empty fileName(), so "/srv/data/" is shown whole and
    // "/srv/data/a.json" as a.json.
    const QString name = QFileInfo(path).fileName();
    return FileName::shown(name.isEmpty() ? path : name);
}

QString errorCode(int error)
{
    // A glibc call that gives the symbol itself, such as EXDEV, whatever the locale, and null for
    // a number it does not know, which is then shown in decimal.
    const char *name = ::strerrorname_np(error);
    return name ? QString::fromLatin1(name) : QString::number(error);
}

// The S_IS macros ignore the permission bits, so a full st_mode works here as well as the bare
// S_IFDIR of the EISDIR cases.
QString typeMessage(const QString &path, mode_t mode)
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

QString readMessage(const QString &path, int error)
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
        return typeMessage(path, S_IFDIR);
    // Links that lead in a circle, a to b to a. When reading, a link whose target is missing gives
    // ENOENT and takes the first case.
    case ELOOP:
        return QCoreApplication::translate(
            "DocumentFile", "«%1» es un enlace simbólico que no lleva a ningún archivo.")
            .arg(name);
    case ENAMETOOLONG:
        return QCoreApplication::translate("DocumentFile", "La ruta de «%1» es demasiado larga.")
            .arg(name);
    // Also covers failures that have no errno: the file reader passes ENOMEM for std::bad_alloc
    // and std::length_error.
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
        // Both values go in with one arg call, so a "%2" inside the name stays as it is; chained
        // calls would write the error code into the name a%2.json.
        return QCoreApplication::translate("DocumentFile", "No se pudo abrir «%1» (%2).")
            .arg(name, errorCode(error));
    }
}

QString writeMessage(const QString &path, int error)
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
    // The same two codes as in reading, but here the folder is named as missing, since the file
    // itself may be new.
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate(
            "DocumentFile", "No se encontró la carpeta donde guardar «%1».")
            .arg(name);
    case EISDIR:
        return typeMessage(path, S_IFDIR);
    case ELOOP:
        return readMessage(path, ELOOP);
    case ENAMETOOLONG:
        return readMessage(path, ENAMETOOLONG);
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

} // namespace

// Only the message is set; the other members keep their defaults, so no repair is offered and the
// failure does not pass for a cancellation.
FileError FileError::reading(const QString &path, int error)
{
    return {readMessage(path, error)};
}

FileError FileError::saving(const QString &path, int error)
{
    return {writeMessage(path, error)};
}

FileError FileError::notRegular(const QString &path, mode_t mode)
{
    return {typeMessage(path, mode)};
}

// Chained arg calls will do here, as numbers bring in no placeholders of their own: %1 is filled
// first, then %2.
FileError FileError::notUTF8(qint64 line, qint64 column)
{
    return {
        QCoreApplication::translate("DocumentFile",
            "El archivo no está codificado en UTF-8: byte no válido en la línea %1, columna %2.")
            .arg(line)
            .arg(column),
        Repair::replaceInvalidUTF8};
}

FileError FileError::utf16()
{
    return {QCoreApplication::translate(
                "DocumentFile", "El archivo está codificado en UTF-16, no en UTF-8."),
        Repair::convertUTF16};
}

// An error although the new content is in place: a caller must not conclude from it that the old
// file is still there.
FileError FileError::unconfirmed(const QString &path)
{
    return {QCoreApplication::translate(
        "DocumentFile", "«%1» se guardó, pero el disco no confirmó el cambio: vuelva a guardarlo.")
                .arg(displayName(path))};
}

} // namespace corvid

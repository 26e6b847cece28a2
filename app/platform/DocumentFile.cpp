#include "DocumentFile.h"

// Reading and atomic writing are filled in with their tests.
namespace corvid {

std::expected<std::string, FileError> DocumentFile::readBytes(const QString &path)
{
    return std::unexpected(FileError {path});
}

std::expected<void, FileError> DocumentFile::writeAtomically(const QString &path, std::string_view)
{
    return std::unexpected(FileError {path});
}

void DocumentFile::readContent(const QString &, QObject *,
    std::function<void(std::expected<jsoncore::JSONContent, FileError>)>)
{ }

void DocumentFile::writeContent(const QString &, jsoncore::JSONContent, QObject *,
    std::function<void(std::expected<void, FileError>)>)
{ }

} // namespace corvid

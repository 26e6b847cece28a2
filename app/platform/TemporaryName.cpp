#include "TemporaryName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <random>

namespace corvid {

namespace {

// The mark that tells a save's temporary from a user's own hidden file: ".notas.json.backup"
// stays, ".notas.json.corvid-a8Xk2Q" is ours.
constexpr std::string_view mark = ".corvid-";
constexpr std::size_t suffixLength = 6;
constexpr std::size_t nameLimit = 200;

// Younger than this, a temporary may belong to a save still writing it.
constexpr time_t leftoverAge = 60;

constexpr std::string_view alphabet
    = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

} // namespace

std::string temporaryName(const std::string &targetName)
{
    thread_local std::mt19937_64 generator {std::random_device {}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // Appended piece by piece: g++ 12 flags "." + std::string with a false -Wrestrict.
    std::string result(1, '.');
    result.append(targetName, 0, nameLimit).append(mark);
    for (std::size_t i = 0; i < suffixLength; ++i)
        result.push_back(alphabet[pick(generator)]);
    return result;
}

bool isTemporaryName(std::string_view name)
{
    const std::size_t tail = mark.size() + suffixLength;
    if (name.size() < 2 + tail || name.size() > 1 + nameLimit + tail || name.front() != '.')
        return false;
    const std::string_view suffix = name.substr(name.size() - suffixLength);
    return name.substr(name.size() - tail, mark.size()) == mark
        && std::ranges::all_of(suffix, [](char c) { return alphabet.find(c) != alphabet.npos; });
}

void removeLeftovers(int dirFd)
{
    // A descriptor of its own: closedir closes it, and the caller's stays open.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    const uid_t me = ::geteuid();
    const time_t now = ::time(nullptr);
    while (const dirent *entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        struct stat status;
        if (::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode) && status.st_uid == me
            && now - status.st_mtim.tv_sec >= leftoverAge)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace corvid

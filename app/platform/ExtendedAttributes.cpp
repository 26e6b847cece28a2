#include "ExtendedAttributes.h"

#include <string.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace corvid {

namespace {

constexpr const char *accessAcl = "system.posix_acl_access";

// Not carried over: a default ACL belongs to folders; the others stand for the old bytes, or
// for privileges a write would have taken away.
constexpr std::string_view skipped[]
    = {"system.posix_acl_default", "security.capability", "security.ima", "security.evm"};

// Calls `call(buffer, size)` with a buffer large enough for what it returns: the size is asked
// first, and asked again when the attribute grew in between (ERANGE).
template<class Call>
bool readGrowing(std::vector<char> &buffer, Call call)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return false;
        buffer.resize(std::size_t(size));
        const ssize_t n = call(buffer.data(), buffer.size());
        if (n >= 0) {
            buffer.resize(std::size_t(n));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// Whether a getxattr of the ACL found one; a failure other than "none here" counts as one,
// since its mask may then be what the group's bits show.
bool foundAcl(ssize_t result)
{
    return result >= 0 || (errno != ENODATA && errno != ENOTSUP);
}

} // namespace

bool copyExtendedAttributes(const std::string &oldPath, int newFd, bool groupKept)
{
    const char *path = oldPath.c_str();
    std::vector<char> names, value;
    // Without the list (no support for attributes, or no permission) there is nothing to copy.
    // The extra NUL ends the last name even if the list came back cut.
    if (!readGrowing(
            names, [&](char *list, std::size_t size) { return ::llistxattr(path, list, size); }))
        names.clear();
    names.push_back('\0');

    const bool oldHasAcl = foundAcl(::lgetxattr(path, accessAcl, nullptr, 0));
    bool aclCopied = false;
    for (std::size_t at = 0; at + 1 < names.size();) {
        const char *name = names.data() + at;
        at += std::strlen(name) + 1;
        if (!*name || std::ranges::find(skipped, std::string_view(name)) != std::end(skipped))
            continue;
        const bool isAcl = std::string_view(name) == accessAcl;
        if (isAcl && !groupKept)
            continue;
        if (!readGrowing(value,
                [&](char *data, std::size_t size) { return ::lgetxattr(path, name, data, size); }))
            continue;
        const bool set = ::fsetxattr(newFd, name, value.data(), value.size(), 0) == 0;
        aclCopied = aclCopied || (isAcl && set);
    }
    if (aclCopied)
        return true;
    // An ACL from the folder's default, or none at all.
    if (foundAcl(::fgetxattr(newFd, accessAcl, nullptr, 0))
        && ::fremovexattr(newFd, accessAcl) != 0)
        return false;
    return !oldHasAcl;
}

} // namespace corvid

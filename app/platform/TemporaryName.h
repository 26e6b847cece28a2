// TemporaryName: the hidden name a save gives its temporary file beside the target, and the
// sweep that removes such files left in a folder by saves that never finished. Internal to
// app/platform; not for the layers above.
//
//   std::string name = temporaryName("datos.json");  // ".datos.json.corvid-a8Xk2Q"
//   if (isTemporaryName(name)) ...                    // true
//   removeLeftovers(dirFd);                           // best effort, errors ignored
//
// A leftover is removed only when its name has exactly this pattern, it is a regular file of
// the effective user and it was last modified a minute ago or earlier: a save in progress,
// another user's file and anything else in the folder stay. Names are bytes, as on disk.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// A fresh random name for a temporary beside `targetName`; the target's name is cut so that the
// whole stays within the usual 255-byte limit.
std::string temporaryName(const std::string &targetName);

// Whether `name` has the pattern of temporaryName, for any target.
bool isTemporaryName(std::string_view name);

// Removes the leftovers in the folder open as `dirFd` (see above).
void removeLeftovers(int dirFd);

} // namespace corvid

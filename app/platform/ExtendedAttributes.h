// ExtendedAttributes: a file's extended attributes, its POSIX access ACL among them, carried
// over to the new file that replaces it. Internal to app/platform; not for the layers above.
//
//   bool narrow = !copyExtendedAttributes(oldPath, newFd, groupKept);
//   if (narrow) ::fchmod(newFd, mode & ~0070);
//
// Each attribute is copied as it is, best effort: one that cannot be set is left out. The ACL
// is copied only when the new file kept the old one's group (its entry for the owning group
// would otherwise apply to another group); an ACL the new file inherited from its folder's
// default is removed when the old file had none, so that nobody gains access it did not have.
// Attributes that describe the old bytes or grant privileges (file capabilities, integrity
// measurements) are not copied, as a write to the old file would have dropped them too.
#pragma once

#include <string>

namespace corvid {

// False when the ACL question could not be settled: the new file has an ACL that is not the old
// one's, or the old file had one that was not copied. The group's bits, which then stand for
// the ACL's mask rather than the group, must be cleared.
bool copyExtendedAttributes(const std::string &oldPath, int newFd, bool groupKept);

} // namespace corvid

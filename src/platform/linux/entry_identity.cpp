/*
 * Identifies a file system entry by device, inode and, where known, birth time; a symlink is
 * identified itself, not its target.
 */
#include "platform/entry_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "platform/os_error.h"

namespace tavlen::platform {

std::expected<EntryIdentity, std::string> entry_identity(const std::filesystem::path& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_INO, &status) != 0) {
    return std::unexpected(last_os_error_text());
  }
  EntryIdentity identity;
  // Not every file system records a birth time. The returned mask tells, so that zeros are not
  // taken for a real one.
  if (status.stx_mask & STATX_BTIME) identity.born = BirthTime{status.stx_btime.tv_sec, status.stx_btime.tv_nsec};
  identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  identity.inode = status.stx_ino;
  return identity;
}

}  // namespace tavlen::platform

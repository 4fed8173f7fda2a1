#include "platform/mount_point.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tavlen::platform {

bool is_mount_point(const std::filesystem::path& folder) {
  struct statx here {};
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_TYPE | STATX_INO, &here) != 0) return false;
  if (!S_ISDIR(here.stx_mode)) return false;
  if (here.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
    return (here.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  // Kernels before 5.8: a mount point lies on another device than its parent folder.
  struct statx parent {};
  if (::statx(AT_FDCWD, (folder / "..").c_str(), 0, STATX_INO, &parent) != 0) return false;
  return here.stx_dev_major != parent.stx_dev_major || here.stx_dev_minor != parent.stx_dev_minor ||
         here.stx_ino == parent.stx_ino;
}

}  // namespace tavlen::platform

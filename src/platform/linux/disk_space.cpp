/*
 * Reports the bytes free to an unprivileged user on the file system holding a path: f_bavail
 * leaves out the blocks reserved for root, and it counts in units of f_frsize.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include "platform/os_error.h"

namespace tavlen::platform {

std::expected<std::uint64_t, std::string> free_disk_space(const std::filesystem::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::unexpected(last_os_error_text());
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace tavlen::platform

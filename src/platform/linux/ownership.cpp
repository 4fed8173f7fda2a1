/*
 * Gives the process's effective user id and the owner of an entry; stat follows symlinks, so a
 * link answers with its target's owner.
 */
#include "platform/ownership.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"

namespace tavlen::platform {

std::uint32_t effective_user() { return ::geteuid(); }

std::expected<std::uint32_t, std::string> entry_owner(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error_text());
  return info.st_uid;
}

}  // namespace tavlen::platform

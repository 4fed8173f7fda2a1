/*
 * Forces files and folders to disk with fsync, starting again when a signal interrupts it. A new
 * or renamed entry needs its folder flushed too, as flushing the file alone need not save its
 * name.
 */
#include "platform/flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_handle.h"
#include "platform/os_error.h"

namespace tavlen::platform {

std::expected<void, std::string> flush_file(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(last_os_error_text());
  }
  return {};
}

std::expected<void, std::string> flush_folder(const std::filesystem::path& folder) {
  FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open()) return std::unexpected(last_os_error_text());
  return flush_open_folder(dir.fd());
}

std::expected<void, std::string> flush_open_folder(int folder) {
  while (::fsync(folder) != 0) {
    // A folder that can't be synced, or lies on a read-only file system, counts as flushed;
    // flush_file reports the same errors.
    if (errno == EINVAL || errno == EROFS) return {};
    if (errno != EINTR) return std::unexpected(last_os_error_text());
  }
  return {};
}

}  // namespace tavlen::platform

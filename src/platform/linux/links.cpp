/*
 * Tells what kind of entry lies at a path, and whether it is a symlink.
 */
#include "platform/links.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/os_error.h"

namespace tavlen::platform {

std::expected<EntryKind, std::string> entry_kind(const std::filesystem::path& path,
                                                 bool follow_links) {
  struct stat info {};
  int result = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) {
    // Absence is an answer, not an error. ENOTDIR covers "a/b" where "a" is a file, and a dangling
    // link counts as missing when links are followed.
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::Missing;
    return std::unexpected(last_os_error_text());
  }
  // Reached only through lstat, as stat reports the link's target.
  if (S_ISLNK(info.st_mode)) return EntryKind::Link;
  if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
  if (S_ISREG(info.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

bool is_link(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace tavlen::platform

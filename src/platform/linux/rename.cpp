#include "platform/rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace tavlen::platform {
namespace {

RenameError error_for(int error_number) {
  RenameFailure kind = RenameFailure::Other;
  if (error_number == EEXIST || error_number == ENOTEMPTY) kind = RenameFailure::Exists;
  if (error_number == EXDEV) kind = RenameFailure::OtherDisk;
  return {kind, os_error_text(error_number)};
}

}  // namespace

namespace detail {

std::expected<void, RenameError> move_file_by_link(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0) return std::unexpected(error_for(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(error_for(EINVAL));
  // Flags 0: a link at `from` gets a second name itself; its target is not touched.
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    return std::unexpected(error_for(errno));
  }
  if (::unlink(from.c_str()) != 0) {
    int saved = errno;
    ::unlink(to.c_str());  // undo, so the entry keeps its one old name
    return std::unexpected(error_for(saved));
  }
  return {};
}

}  // namespace detail

std::expected<void, RenameError> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int error_number = errno;
  if (error_number == EINVAL) {
    // EINVAL also means "a folder into itself"; only a file can take the fallback anyway.
    struct stat info {};
    if (::lstat(from.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      return detail::move_file_by_link(from, to);
    }
  }
  return std::unexpected(error_for(error_number));
}

}  // namespace tavlen::platform

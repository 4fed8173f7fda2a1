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

std::expected<void, RenameError> move_file_by_link_at(int from_folder, std::string_view from,
                                                      int to_folder, std::string_view to) {
  const std::string source(from), target(to);
  struct stat info {};
  if (::fstatat(from_folder, source.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(error_for(errno));
  }
  if (S_ISDIR(info.st_mode)) return std::unexpected(error_for(EINVAL));
  // Flags 0: a link at `from` gets a second name itself; its target is not touched.
  if (::linkat(from_folder, source.c_str(), to_folder, target.c_str(), 0) != 0) {
    return std::unexpected(error_for(errno));
  }
  if (::unlinkat(from_folder, source.c_str(), 0) != 0) {
    int saved = errno;
    ::unlinkat(to_folder, target.c_str(), 0);  // undo, so the entry keeps its one old name
    return std::unexpected(error_for(saved));
  }
  return {};
}

}  // namespace detail

std::expected<void, RenameError> rename_no_replace_at(int from_folder, std::string_view from,
                                                      int to_folder, std::string_view to) {
  const std::string source(from), target(to);
  if (::renameat2(from_folder, source.c_str(), to_folder, target.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  int error_number = errno;
  if (error_number == EINVAL) {
    // EINVAL also means "a folder into itself"; only a file can take the fallback anyway.
    struct stat info {};
    if (::fstatat(from_folder, source.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(info.st_mode)) {
      return detail::move_file_by_link_at(from_folder, from, to_folder, to);
    }
  }
  return std::unexpected(error_for(error_number));
}

std::expected<void, RenameError> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  return rename_no_replace_at(AT_FDCWD, from.native(), AT_FDCWD, to.native());
}

std::expected<void, RenameError> rename_replacing_at(int folder, std::string_view from,
                                                     std::string_view to) {
  if (::renameat(folder, std::string(from).c_str(), folder, std::string(to).c_str()) != 0) {
    return std::unexpected(error_for(errno));
  }
  return {};
}

std::expected<void, RenameError> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return std::unexpected(error_for(errno));
  }
  return {};
}

}  // namespace tavlen::platform

// The rename that never replaces: every move of a note, folder or channel folder goes through it.
// It never copies across disks. Where the file system refuses no-replace renames, a file is moved
// by making a second name and removing the first; a folder move then fails. Thread-safe; no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavlen::platform {

enum class RenameFailure {
  Exists,     // something is at `to` already (EEXIST, ENOTEMPTY)
  OtherDisk,  // `from` and `to` are on different file systems (EXDEV)
  Other,
};

struct RenameError {
  RenameFailure kind;
  std::string message;  // the system error text, "... (os error N)"
};

// Moves `from` to `to`; fails with Exists, and changes nothing, when `to` exists (as a file, a
// folder, or a link, dangling or not).
std::expected<void, RenameError> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to);

// The same between entries of open folders (platform/beneath.h): `from` in `from_folder` moves to
// `to` in `to_folder`. Neither name is followed when it is a link.
std::expected<void, RenameError> rename_no_replace_at(int from_folder, std::string_view from,
                                                      int to_folder, std::string_view to);

// The one rename that replaces its target, for the atomic writer only: `from` in `folder` takes
// the place of `to` in the same folder (a link at `to` is replaced, not followed).
std::expected<void, RenameError> rename_replacing_at(int folder, std::string_view from,
                                                     std::string_view to);

// Swaps two entries of one file system at once (both must exist): the updater's switch from the
// running program's folder to the new one. Neither name is followed when it is a link.
std::expected<void, RenameError> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

namespace detail {
// The fallback for file systems without no-replace renames: a hard link at `to`, then `from`
// removed. Refuses folders. Exposed for tests.
std::expected<void, RenameError> move_file_by_link_at(int from_folder, std::string_view from,
                                                      int to_folder, std::string_view to);
}  // namespace detail

}  // namespace tavlen::platform

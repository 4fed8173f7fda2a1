// Entries below a folder, reached through descriptors so that a folder swapped for a link while
// a command runs can never lead it outside: the base folder is opened once, each folder below it
// is opened relative to the one above without following a link (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS where the kernel has it, else openat with O_NOFOLLOW per name), and the
// last step is an *at call on the folder that holds the entry, never a path.
//
// A folder handle stays bound to the folder it opened, wherever that folder is moved later.
// Thread-safe; takes no lock; handles are FileHandles (one thread at a time each).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "platform/links.h"

namespace tavlen::platform {

enum class BeneathFailure {
  Missing,    // a name on the way is not there (ENOENT)
  Link,       // a name on the way is a link (ELOOP), or leads out of the base (EXDEV)
  NotFolder,  // a name on the way is not a folder (ENOTDIR)
  Other,
};

struct BeneathError {
  BeneathFailure kind = BeneathFailure::Other;
  int error_number = 0;
  std::string message;  // the system's text, "... (os error N)"
};

// The non-empty "/"-separated names of a relative path, as views into it.
std::vector<std::string_view> relative_names(std::string_view relative);

// Opens `folder` as the base of the calls below; a link at `folder` itself is followed (the caller
// chose that path). The handle is open for reading: it can be listed, flushed and locked.
std::expected<FileHandle, BeneathError> open_folder(const std::filesystem::path& folder);

// Opens the folder `relative` below `base` ("/" between names; "" opens `base` itself anew) without
// following any link, for reading. With `create`, each missing folder on the way is made (mode
// 0777 less the umask) and one another process made meanwhile is taken as found; nothing is made
// below a name that fails. A ".." name or a leading "/" is refused as Link.
std::expected<FileHandle, BeneathError> open_folder_beneath(int base, std::string_view relative,
                                                            bool create);

namespace detail {
// The walk of open_folder_beneath one name at a time, as on kernels without openat2. Exposed for
// tests.
std::expected<FileHandle, BeneathError> open_folder_name_by_name(int base, std::string_view relative,
                                                                 bool create);
}  // namespace detail

struct EntryStatus {
  EntryKind kind = EntryKind::Missing;  // links not followed: a link is Link
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;         // last write, nanoseconds since 1970
  std::uint32_t mode = 0;               // the permission bits with set-id and sticky (07777)
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

// Examines `name` in `folder` without following a link. Missing for ENOENT and ENOTDIR; other
// failures: the system text.
std::expected<EntryStatus, std::string> entry_status_at(int folder, std::string_view name);

// True when this process may write the file `name` in `folder` by its effective user (access(2)
// with AT_EACCESS); otherwise the errno that says why (EACCES, EROFS ...).
std::expected<void, int> may_write_at(int folder, std::string_view name);

// Opens the regular file or other entry `name` in `folder` for reading, never following a link
// (ELOOP) and never waiting on a pipe (O_NONBLOCK). Failures: the errno.
std::expected<FileHandle, int> open_for_reading_at(int folder, std::string_view name);

// A regular file open for reading, with what the open file's status said when it was opened.
struct OpenRegularFile {
  FileHandle file;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // the permission bits with set-id and sticky (07777)
};

struct OpenRegularFailure {
  bool not_regular = false;  // a pipe, socket, device or anything else that is no regular file
  int error_number = 0;      // otherwise the errno (ELOOP for a link)
};

// Opens `name` in `folder` for reading only when it is a regular file: its kind is read without
// following a link before the open, so a pipe or device is never opened, and again on the open
// file, so one swapped in meanwhile is closed unread. Never follows a link, never waits.
std::expected<OpenRegularFile, OpenRegularFailure> open_regular_file_at(int folder,
                                                                        std::string_view name);

// Gives an open file the permission bits `mode` (07777). Failures: the errno.
std::expected<void, int> set_file_mode(int file, std::uint32_t mode);

// Creates the new file `name` in `folder` for writing (fails with EEXIST when anything is there,
// a link included). Failures: the errno.
std::expected<FileHandle, int> create_new_file_at(int folder, std::string_view name,
                                                  std::uint32_t mode);

// Makes the folder `name` in `folder` (mode 0777 less the umask). Failures: the errno.
std::expected<void, int> make_folder_at(int folder, std::string_view name);

// Removes the file or link `name` in `folder` (never a folder). Failures: the errno.
std::expected<void, int> remove_file_at(int folder, std::string_view name);

// Removes the empty folder `name` in `folder`. Failures: the errno (ENOTEMPTY when not empty).
std::expected<void, int> remove_empty_folder_at(int folder, std::string_view name);

// Gives an open file the permission bits `mode` (07777) and, where this process may, the owner
// and group; a refused change of owner (EPERM) is ignored. Failures: the errno.
std::expected<void, int> copy_mode_and_owner(int file, std::uint32_t mode, std::uint32_t owner,
                                             std::uint32_t group);

}  // namespace tavlen::platform

/*
 * Opens folders beneath an already open base folder without following links, and works on single
 * names inside an open folder: status, opening, creating, removing. A relative path is split and
 * checked, then handed whole to openat2, or walked one name at a time where that call is
 * unavailable or folders must be made. Both routes answer a handle the caller owns, while the
 * descriptors passed in stay the caller's. The only state shared between calls is the flag that
 * remembers a kernel without openat2.
 */
#include "platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/os_error.h"

namespace tavlen::platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Folders on the way need only be searched, not read.
constexpr int kPassFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Set once the kernel answered that it has no openat2.
std::atomic<bool> no_openat2{false};

// Keeps the error number and its text beside the coarse kind, so callers can branch on the kind
// and still report the exact cause. Numbers not listed stay Other.
BeneathError error_for(int error_number) {
  BeneathFailure kind = BeneathFailure::Other;
  if (error_number == ENOENT) kind = BeneathFailure::Missing;
  // EXDEV is openat2's answer to a path that would leave the base; it shares a kind with ELOOP,
  // the answer to a link.
  if (error_number == ELOOP || error_number == EXDEV) kind = BeneathFailure::Link;
  if (error_number == ENOTDIR) kind = BeneathFailure::NotFolder;
  return {kind, error_number, os_error_text(error_number)};
}

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISREG(mode)) return EntryKind::File;
  return EntryKind::Other;
}

// The whole walk in one call; -errno when it failed, ENOSYS when the kernel lacks openat2.
int open_with_openat2(int base, const std::string& relative) {
  // Relaxed order is enough, since the flag guards no other data; a thread that misses it merely
  // makes one more failing call.
  if (no_openat2.load(std::memory_order_relaxed)) return -ENOSYS;
  open_how how{};
  // No O_NOFOLLOW: with it a link at the end would be opened itself and fail as not a folder;
  // RESOLVE_NO_SYMLINKS refuses it as a link (ELOOP) like every other one on the way.
  how.flags = static_cast<std::uint64_t>(kFolderFlags);
  // Together these refuse a path that climbs out of the base, any symbolic link, and the kernel's
  // own jump links such as those under /proc.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = ::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN means a rename or mount elsewhere kept the kernel from proving that the path stays
    // beneath the base; asking again is the remedy.
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == ENOSYS) no_openat2.store(true, std::memory_order_relaxed);
    return -errno;
  }
}

// Why a name that openat with O_NOFOLLOW|O_DIRECTORY refused as ENOTDIR was refused: a link is
// reported as one.
int refine_not_folder(int folder, const std::string& name) {
  struct stat info {};
  // Looks at the name again after the failed open, so the answer describes what is there now. It
  // only picks the error to report; the open stays refused.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  return ENOTDIR;
}

// One name at a time, each opened relative to the folder before it.
std::expected<FileHandle, BeneathError> open_name_by_name(int base, const std::vector<std::string>& names,
                                                          bool create) {
  FileHandle current;
  int at = base;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const bool last = i + 1 == names.size();
    // Only the last folder is opened for reading, as that handle goes to the caller. For "a/b/c",
    // "a" and "b" need search permission alone.
    const int flags = last ? (kFolderFlags | O_NOFOLLOW) : kPassFlags;
    int fd = ::openat(at, name.c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST is fine: someone else made the name since the failed open. The second open still
      // refuses it when it is a link or no folder.
      if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected(error_for(errno));
      }
      fd = ::openat(at, name.c_str(), flags);
    }
    if (fd < 0) {
      int error = errno;
      if (error == ENOTDIR) error = refine_not_folder(at, name);
      return std::unexpected(error_for(error));
    }
    // Closes the folder before, which is no longer needed once its child is open. `current` starts
    // empty, so the caller's `base` is never closed here.
    current.reset(fd);
    at = fd;
  }
  return current;
}

}  // namespace

// Empty names vanish: "a//b/" gives "a" and "b". The views point into `relative` and live no
// longer than its text. "." and ".." are passed on as names.
std::vector<std::string_view> relative_names(std::string_view relative) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    if (slash > start) names.push_back(relative.substr(start, slash - start));
    start = slash + 1;
  }
  return names;
}

std::expected<FileHandle, BeneathError> open_folder(const std::filesystem::path& folder) {
  // Links in this path are followed, unlike in the walks beneath a base.
  FileHandle handle(::open(folder.c_str(), kFolderFlags));
  if (!handle.is_open()) return std::unexpected(error_for(errno));
  return handle;
}

namespace {

// The names of `relative`, or the refusal of an absolute path or a ".." name.
std::expected<std::vector<std::string>, BeneathError> names_of(std::string_view relative) {
  // Refused with EXDEV, the number openat2 gives for leaving the base, so both routes report an
  // escape alike.
  if (!relative.empty() && relative.front() == '/') return std::unexpected(error_for(EXDEV));
  std::vector<std::string> names;
  for (std::string_view name : relative_names(relative)) {
    if (name == "..") return std::unexpected(error_for(EXDEV));
    names.emplace_back(name);
  }
  return names;
}

// An empty relative path means the base itself. Opening "." gives a separate handle with its own
// read position, which the caller can close without touching `base`; a duplicated descriptor would
// share that position.
std::expected<FileHandle, BeneathError> reopen(int base) {
  FileHandle handle(::openat(base, ".", kFolderFlags));
  if (!handle.is_open()) return std::unexpected(error_for(errno));
  return handle;
}

}  // namespace

namespace detail {

// The walk without openat2, reachable by itself whatever the kernel offers.
std::expected<FileHandle, BeneathError> open_folder_name_by_name(int base, std::string_view relative,
                                                                 bool create) {
  auto names = names_of(relative);
  if (!names) return std::unexpected(std::move(names.error()));
  if (names->empty()) return reopen(base);
  return open_name_by_name(base, *names, create);
}

}  // namespace detail

std::expected<FileHandle, BeneathError> open_folder_beneath(int base, std::string_view relative,
                                                            bool create) {
  auto names = names_of(relative);
  if (!names) return std::unexpected(std::move(names.error()));
  if (names->empty()) return reopen(base);
  // openat2 never creates folders, so with `create` a missing name comes back as ENOENT and the
  // walk below makes it.
  int fd = open_with_openat2(base, std::string(relative));
  if (fd >= 0) return FileHandle(fd);
  // A kernel without openat2 (or a filter that refuses it), or a folder to make on the way.
  if (fd != -ENOSYS && fd != -EPERM && !(fd == -ENOENT && create)) return std::unexpected(error_for(-fd));
  return open_name_by_name(base, *names, create);
}

std::expected<EntryStatus, std::string> entry_status_at(int folder, std::string_view name) {
  struct stat info {};
  // The copy into a string supplies the ending zero byte that a view need not have; the calls
  // below do the same.
  if (::fstatat(folder, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // Nothing there is an answer, not a failure: the default status stands for it.
    if (errno == ENOENT || errno == ENOTDIR) return EntryStatus{};
    return std::unexpected(last_os_error_text());
  }
  EntryStatus status;
  status.kind = kind_of_mode(info.st_mode);
  status.size = static_cast<std::uint64_t>(info.st_size);
  // Widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
  status.modified_ns =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
  status.mode = info.st_mode & 07777;
  status.owner = info.st_uid;
  status.group = info.st_gid;
  return status;
}

std::expected<void, int> may_write_at(int folder, std::string_view name) {
  // AT_EACCESS asks for the effective user, the one a real write is judged by; the plain call
  // would ask for the real user. The answer holds only for this moment.
  if (::faccessat(folder, std::string(name).c_str(), W_OK, AT_EACCESS) != 0) {
    return std::unexpected(errno);
  }
  return {};
}

std::expected<FileHandle, int> open_for_reading_at(int folder, std::string_view name) {
  // O_NONBLOCK keeps the open of a pipe without a writer from hanging, and O_NOCTTY keeps a
  // terminal from becoming the process's own.
  FileHandle file(::openat(folder, std::string(name).c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.is_open()) return std::unexpected(errno);
  return file;
}

std::expected<OpenRegularFile, OpenRegularFailure> open_regular_file_at(int folder,
                                                                        std::string_view name) {
  const std::string entry(name);
  // Looked at before opening because merely opening a device can have effects. A failure of {true,
  // 0} means something other than a regular file; {false, n} carries an errno.
  struct stat before {};
  if (::fstatat(folder, entry.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(OpenRegularFailure{false, errno});
  }
  if (S_ISLNK(before.st_mode)) return std::unexpected(OpenRegularFailure{false, ELOOP});
  if (!S_ISREG(before.st_mode)) return std::unexpected(OpenRegularFailure{true, 0});
  FileHandle file(::openat(folder, entry.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.is_open()) return std::unexpected(OpenRegularFailure{false, errno});
  // The name may have been given to another entry since the first look, so the type is checked
  // again on the open file, and size and mode come from it too.
  struct stat opened {};
  if (::fstat(file.fd(), &opened) != 0) return std::unexpected(OpenRegularFailure{false, errno});
  if (!S_ISREG(opened.st_mode)) return std::unexpected(OpenRegularFailure{true, 0});
  return OpenRegularFile{std::move(file), static_cast<std::uint64_t>(opened.st_size),
                         static_cast<std::uint32_t>(opened.st_mode & 07777)};
}

std::expected<void, int> set_file_mode(int file, std::uint32_t mode) {
  if (::fchmod(file, static_cast<mode_t>(mode)) != 0) return std::unexpected(errno);
  return {};
}

std::expected<FileHandle, int> create_new_file_at(int folder, std::string_view name,
                                                  std::uint32_t mode) {
  // O_EXCL fails with EEXIST when anything has the name, a dangling link included. The process's
  // umask still takes bits from `mode`; `set_file_mode` is not subject to it.
  FileHandle file(::openat(folder, std::string(name).c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           static_cast<mode_t>(mode)));
  if (!file.is_open()) return std::unexpected(errno);
  return file;
}

std::expected<void, int> make_folder_at(int folder, std::string_view name) {
  if (::mkdirat(folder, std::string(name).c_str(), 0777) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> remove_file_at(int folder, std::string_view name) {
  // Removes a link itself, not its target; a folder is refused.
  if (::unlinkat(folder, std::string(name).c_str(), 0) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> remove_empty_folder_at(int folder, std::string_view name) {
  if (::unlinkat(folder, std::string(name).c_str(), AT_REMOVEDIR) != 0) {
    return std::unexpected(errno);
  }
  return {};
}

std::expected<void, int> copy_mode_and_owner(int file, std::uint32_t mode, std::uint32_t owner,
                                             std::uint32_t group) {
  struct stat info {};
  if (::fstat(file, &info) != 0) return std::unexpected(errno);
  // The owner first: a change of owner clears the set-id bits that the mode then sets again.
  if ((info.st_uid != owner || info.st_gid != group) && ::fchown(file, owner, group) != 0) {
    // Not allowed to give the file away: keep at least the group when that is allowed.
    if (errno != EPERM) return std::unexpected(errno);
    // An owner of -1 leaves the owner as it is. A second EPERM is accepted, and the file keeps its
    // present group.
    if (info.st_gid != group && ::fchown(file, static_cast<uid_t>(-1), group) != 0 &&
        errno != EPERM) {
      return std::unexpected(errno);
    }
  }
  if ((info.st_mode & 07777) != mode && ::fchmod(file, static_cast<mode_t>(mode)) != 0) {
    return std::unexpected(errno);
  }
  return {};
}

}  // namespace tavlen::platform

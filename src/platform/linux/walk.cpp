#include "platform/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os_error.h"

namespace tavlen::platform {
namespace {

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISREG(mode)) return EntryKind::File;
  return EntryKind::Other;
}

bool kind_of_dirent(unsigned char type, EntryKind& kind) {
  switch (type) {
    case DT_LNK: kind = EntryKind::Link; return true;
    case DT_DIR: kind = EntryKind::Folder; return true;
    case DT_REG: kind = EntryKind::File; return true;
    case DT_UNKNOWN: return false;
    default: kind = EntryKind::Other; return true;
  }
}

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// An open folder listing that closes itself.
class Listing {
 public:
  // Folders below the root are opened with O_NOFOLLOW: one swapped for a link is not entered.
  Listing(const std::filesystem::path& folder, bool follow) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    int fd = ::open(folder.c_str(), flags);
    if (fd < 0) { error_ = errno; return; }
    dir_ = ::fdopendir(fd);
    if (!dir_) { error_ = errno; ::close(fd); }
  }
  ~Listing() { if (dir_) ::closedir(dir_); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  int error() const { return error_; }
  int fd() const { return ::dirfd(dir_); }
  // The next entry other than "." and "..", or null at the end.
  dirent* next() {
    while (dirent* entry = ::readdir(dir_)) {
      if (!is_dot_or_dotdot(entry->d_name)) return entry;
    }
    return nullptr;
  }

 private:
  DIR* dir_ = nullptr;
  int error_ = 0;
};

struct Pending {
  std::filesystem::path path;
  std::size_t depth;
};

}  // namespace

WalkResult walk_folder(const std::filesystem::path& root, const WalkOptions& options,
                       const std::function<WalkStep(const WalkEntry&)>& visit) {
  WalkResult result;
  std::vector<Pending> pending{{root, 0}};
  while (!pending.empty()) {
    Pending folder = std::move(pending.back());
    pending.pop_back();
    Listing listing(folder.path, folder.depth == 0);
    if (listing.error() != 0) {
      if (result.unlistable_folders++ == 0) result.first_error = listing.error();
      if (options.stop_at_unlistable) {
        result.end = WalkEnd::Unlistable;
        return result;
      }
      continue;
    }
    while (dirent* raw = listing.next()) {
      WalkEntry entry{folder.path / raw->d_name, raw->d_name, EntryKind::Other, folder.depth + 1};
      bool known = kind_of_dirent(raw->d_type, entry.kind);
      if (!known || options.with_status) {
        struct stat info {};
        if (::fstatat(listing.fd(), raw->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entry.kind = kind_of_mode(info.st_mode);
        entry.size = static_cast<std::uint64_t>(info.st_size);
        entry.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                            info.st_mtim.tv_nsec;
      }
      if (result.entries == options.max_entries) {
        result.end = WalkEnd::LimitReached;
        return result;
      }
      ++result.entries;
      WalkStep step = visit(entry);
      if (step == WalkStep::Stop) {
        result.end = WalkEnd::Stopped;
        return result;
      }
      if (step == WalkStep::Continue && entry.kind == EntryKind::Folder) {
        pending.push_back({std::move(entry.path), entry.depth});
      }
    }
  }
  return result;
}

std::expected<void, std::string> remove_tree(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(last_os_error_text());
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(last_os_error_text());
    return {};
  }
  // Each folder is listed once (its files and links removed, its folders stacked above it) and
  // removed when it comes to the top again, by then empty.
  struct Folder {
    std::filesystem::path path;
    bool emptied;
  };
  std::vector<Folder> stack{{path, false}};
  while (!stack.empty()) {
    if (stack.back().emptied) {
      if (::rmdir(stack.back().path.c_str()) != 0) return std::unexpected(last_os_error_text());
      stack.pop_back();
      continue;
    }
    stack.back().emptied = true;
    std::filesystem::path folder = stack.back().path;
    Listing listing(folder, false);
    if (listing.error() == ELOOP || listing.error() == ENOTDIR) {
      // Swapped for a link or a file since it was listed: remove that entry, do not enter it.
      stack.pop_back();
      if (::unlink(folder.c_str()) != 0) return std::unexpected(last_os_error_text());
      continue;
    }
    if (listing.error() != 0) return std::unexpected(os_error_text(listing.error()));
    // Names are gathered first: removing entries while the listing runs may make it skip some.
    std::vector<std::pair<std::string, EntryKind>> entries;
    while (dirent* raw = listing.next()) {
      EntryKind kind;
      if (!kind_of_dirent(raw->d_type, kind)) {
        if (::fstatat(listing.fd(), raw->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          return std::unexpected(last_os_error_text());
        }
        kind = kind_of_mode(info.st_mode);
      }
      entries.emplace_back(raw->d_name, kind);
    }
    for (const auto& [name, kind] : entries) {
      if (kind == EntryKind::Folder) {
        stack.push_back({folder / name, false});
      } else if (::unlinkat(listing.fd(), name.c_str(), 0) != 0) {
        return std::unexpected(last_os_error_text());
      }
    }
  }
  return {};
}

}  // namespace tavlen::platform

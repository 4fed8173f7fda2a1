#include "platform/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/beneath.h"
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

// An open folder listing over a descriptor, closed with the listing.
class Listing {
 public:
  explicit Listing(std::expected<FileHandle, BeneathError> folder) {
    if (!folder) { error_ = folder.error().error_number; return; }
    dir_ = ::fdopendir(folder->fd());
    if (!dir_) { error_ = errno; return; }
    folder->release();  // the listing owns the descriptor now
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
  // The entry's kind, from the listing when it says, else examined without following a link.
  bool kind_of(const dirent* raw, EntryKind& kind) const {
    if (kind_of_dirent(raw->d_type, kind)) return true;
    struct stat info {};
    if (::fstatat(fd(), raw->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    kind = kind_of_mode(info.st_mode);
    return true;
  }

 private:
  DIR* dir_ = nullptr;
  int error_ = 0;
};

struct Pending {
  std::filesystem::path path;
  std::string relative;  // below the walk's root descriptor
  std::size_t depth;
};

std::string join_relative(const std::string& folder, const char* name) {
  return folder.empty() ? std::string(name) : folder + "/" + name;
}

// "a/b/c" -> ("a/b", "c"); "c" -> ("", "c").
std::pair<std::string, std::string> split_last(const std::string& relative) {
  std::size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return {"", relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

}  // namespace

WalkResult walk_folder_beneath(const std::filesystem::path& root, std::string_view below,
                               const WalkOptions& options,
                               const std::function<WalkStep(const WalkEntry&)>& visit) {
  WalkResult result;
  auto base = open_folder(root);
  std::filesystem::path start = below.empty() ? root : root / std::filesystem::path(std::string(below));
  std::vector<Pending> pending{{start, std::string(below), 0}};
  while (!pending.empty()) {
    Pending folder = std::move(pending.back());
    pending.pop_back();
    Listing listing(base ? open_folder_beneath(base->fd(), folder.relative, false)
                         : std::expected<FileHandle, BeneathError>(std::unexpected(base.error())));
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
      entry.folder = listing.fd();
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
        pending.push_back({std::move(entry.path), join_relative(folder.relative, raw->d_name), entry.depth});
      }
    }
  }
  return result;
}

WalkResult walk_folder(const std::filesystem::path& root, const WalkOptions& options,
                       const std::function<WalkStep(const WalkEntry&)>& visit) {
  return walk_folder_beneath(root, "", options, visit);
}

std::expected<std::vector<ListedEntry>, int> list_folder_at(int folder) {
  Listing listing(open_folder_beneath(folder, "", false));
  if (listing.error() != 0) return std::unexpected(listing.error());
  std::vector<ListedEntry> entries;
  while (dirent* raw = listing.next()) {
    EntryKind kind;
    if (listing.kind_of(raw, kind)) entries.push_back({raw->d_name, kind});
  }
  return entries;
}

std::expected<void, std::string> remove_tree_at(int folder, std::string_view name) {
  auto top = entry_status_at(folder, name);
  if (!top) return std::unexpected(top.error());
  if (top->kind == EntryKind::Missing) return std::unexpected(os_error_text(ENOENT));
  if (top->kind != EntryKind::Folder) {
    if (auto removed = remove_file_at(folder, name); !removed) {
      return std::unexpected(os_error_text(removed.error()));
    }
    return {};
  }
  // Each folder is listed once (its files and links removed, its folders stacked above it) and
  // removed when it comes to the top again, by then empty. Folders are named by their path below
  // `folder` and opened from it anew, so at most two descriptors are open at a time.
  struct Folder {
    std::string relative;
    bool emptied;
  };
  // Removes the entry `relative` (below `folder`) as a folder or as a file.
  auto remove_entry = [&](const std::string& relative, bool as_folder) -> std::expected<void, std::string> {
    auto [parent, last] = split_last(relative);
    auto holder = open_folder_beneath(folder, parent, false);
    if (!holder) return std::unexpected(holder.error().message);
    auto removed = as_folder ? remove_empty_folder_at(holder->fd(), last)
                             : remove_file_at(holder->fd(), last);
    if (!removed) return std::unexpected(os_error_text(removed.error()));
    return {};
  };
  std::vector<Folder> stack{{std::string(name), false}};
  while (!stack.empty()) {
    if (stack.back().emptied) {
      if (auto removed = remove_entry(stack.back().relative, true); !removed) return removed;
      stack.pop_back();
      continue;
    }
    stack.back().emptied = true;
    const std::string relative = stack.back().relative;
    Listing listing(open_folder_beneath(folder, relative, false));
    if (listing.error() == ELOOP || listing.error() == ENOTDIR) {
      // Swapped for a link or a file since it was listed: remove that entry, do not enter it.
      stack.pop_back();
      if (auto removed = remove_entry(relative, false); !removed) return removed;
      continue;
    }
    if (listing.error() != 0) return std::unexpected(os_error_text(listing.error()));
    // Names are gathered first: removing entries while the listing runs may make it skip some.
    std::vector<std::pair<std::string, EntryKind>> entries;
    while (dirent* raw = listing.next()) {
      EntryKind kind;
      if (!listing.kind_of(raw, kind)) return std::unexpected(last_os_error_text());
      entries.emplace_back(raw->d_name, kind);
    }
    for (const auto& [entry, kind] : entries) {
      if (kind == EntryKind::Folder) {
        stack.push_back({relative + "/" + entry, false});
      } else if (auto removed = remove_file_at(listing.fd(), entry); !removed) {
        return std::unexpected(os_error_text(removed.error()));
      }
    }
  }
  return {};
}

}  // namespace tavlen::platform

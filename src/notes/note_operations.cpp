#include "notes/note_operations.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/md_extension.h"
#include "base/unicode_text.h"
#include "core/log_pseudonym.h"
#include "notes/note_file_writer.h"
#include "platform/links.h"
#include "platform/os_error.h"
#include "platform/rename.h"
#include "platform/walk.h"
#include "vaults/channel_paths.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kInvisibleRefused =
    "A name cannot contain invisible or control characters.";
constexpr std::array<std::string_view, 3> kJunkFiles = {"desktop.ini", ".DS_Store", "Thumbs.db"};

bool any_segment_ignored(std::string_view path) {
  for (auto segment : path_segments(path))
    if (vaults::is_ignored_dir_name(segment)) return true;
  return false;
}

// Resolves and applies the shared refusals.
std::expected<fs::path, std::string> resolve_changeable(const fs::path& root,
                                                        std::string_view relative) {
  auto resolved = vaults::resolve_in_channel(root, relative);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (auto refused = refuse_protected_entry(root, *resolved, relative); !refused)
    return std::unexpected(std::move(refused.error()));
  return resolved;
}

}  // namespace

std::expected<void, std::string> check_no_invisible_chars(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return std::unexpected(std::string(kInvisibleRefused));
    auto category = u_charType(c);
    if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || category == U_LINE_SEPARATOR ||
        category == U_PARAGRAPH_SEPARATOR || category == U_PRIVATE_USE_CHAR)
      return std::unexpected(std::string(kInvisibleRefused));
  }
  return {};
}

std::string join_child_path(std::string_view parent, std::string_view name) {
  while (!parent.empty() && parent.front() == '/') parent.remove_prefix(1);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string(name);
  return std::string(parent) + "/" + std::string(name);
}

std::expected<std::string, std::string> create_note_file(const fs::path& root,
                                                         std::string_view parent,
                                                         std::string_view name) {
  if (auto ok = check_no_invisible_chars(name); !ok) return std::unexpected(ok.error());
  if (auto ok = check_no_invisible_chars(parent); !ok) return std::unexpected(ok.error());
  std::string_view trimmed = base::trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(std::string("name cannot be empty"));
  if (trimmed.find_first_of("/\\") != std::string_view::npos)
    return std::unexpected(std::string("name cannot contain path separators"));
  std::string file_name(trimmed);
  if (!base::has_md_extension(file_name)) file_name += ".md";
  std::string relative = join_child_path(parent, file_name);
  auto path = resolve_changeable(root, relative);
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto present = check_channel_root(root); !present) return std::unexpected(present.error());
  if (platform::exists_following(*path)) return std::unexpected(std::string("a note with that name already exists"));
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::unexpected(note_exists_error(errno));
  ::close(fd);
  return relative;
}

std::expected<std::string, std::string> create_child_folder(const fs::path& root,
                                                            std::string_view parent,
                                                            std::string_view name) {
  if (auto ok = check_no_invisible_chars(name); !ok) return std::unexpected(ok.error());
  if (auto ok = check_no_invisible_chars(parent); !ok) return std::unexpected(ok.error());
  std::string relative = join_child_path(parent, name);
  auto path = resolve_changeable(root, relative);
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto present = check_channel_root(root); !present) return std::unexpected(present.error());
  if (platform::exists_following(*path))
    return std::unexpected(std::string("a folder with that name already exists"));
  std::error_code ec;
  fs::create_directories(*path, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return relative;
}

std::expected<bool, std::string> ensure_folder_path(const fs::path& root, std::string_view path) {
  if (any_segment_ignored(path))
    return std::unexpected(std::string("refusing to create a folder in an ignored dir"));
  auto resolved = vaults::resolve_in_channel(root, path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (auto present = check_channel_root(root); !present) return std::unexpected(present.error());
  std::error_code ec;
  if (fs::is_directory(*resolved, ec)) return false;
  fs::create_directories(*resolved, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return true;
}

std::expected<std::string, std::string> rename_in_channel(const fs::path& root,
                                                          std::string_view from,
                                                          std::string_view to) {
  auto kept = path_segments(from);
  for (auto segment : path_segments(to)) {
    if (std::find(kept.begin(), kept.end(), segment) != kept.end()) continue;
    if (auto ok = check_no_invisible_chars(segment); !ok) return std::unexpected(ok.error());
  }
  auto source = resolve_changeable(root, from);
  if (!source) return std::unexpected(std::move(source.error()));
  auto target = resolve_changeable(root, to);
  if (!target) return std::unexpected(std::move(target.error()));
  if (auto present = check_channel_root(root); !present) return std::unexpected(present.error());
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(*source, ec)))
    return std::unexpected(std::string("source path does not exist"));
  if (fs::exists(fs::symlink_status(*target, ec)))
    return std::unexpected(std::string("destination already exists"));
  fs::create_directories(target->parent_path(), ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  if (auto moved = platform::rename_no_replace(*source, *target); !moved) {
    if (moved.error().kind == platform::RenameFailure::Exists)
      return std::unexpected(std::string("destination already exists"));
    return std::unexpected(std::move(moved.error().message));
  }
  while (!to.empty() && to.front() == '/') to.remove_prefix(1);
  return std::string(to);
}

std::expected<void, std::string> delete_file_in_channel(const fs::path& root,
                                                        std::string_view path) {
  if (is_inside_ignored_dir(root, path))
    return std::unexpected("refusing to delete an ignored path: " + core::isolate_text(path));
  auto resolved = vaults::resolve_in_channel(root, path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (auto refused = refuse_protected_entry(root, *resolved, path); !refused)
    return std::unexpected(std::move(refused.error()));
  std::error_code ec;
  auto status = fs::status(*resolved, ec);
  if (!fs::exists(status) && !fs::is_symlink(fs::symlink_status(*resolved, ec))) return {};
  if (fs::is_directory(status))
    return std::unexpected("refusing to delete a directory as a file: " + core::isolate_text(path));
  if (!fs::remove(*resolved, ec) && ec) return std::unexpected(platform::os_error_text(ec));
  return {};
}

std::expected<void, std::string> delete_path_in_channel(const fs::path& root,
                                                        std::string_view path) {
  auto resolved = resolve_changeable(root, path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(*resolved, ec))) return {};
  return platform::remove_tree(*resolved);
}

std::expected<bool, std::string> remove_folder_if_empty(const fs::path& root,
                                                        std::string_view path) {
  if (any_segment_ignored(path)) return std::unexpected(std::string("refusing to touch an ignored dir"));
  auto resolved = vaults::resolve_in_channel(root, path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (auto refused = refuse_protected_entry(root, *resolved, path); !refused)
    return std::unexpected(std::move(refused.error()));
  std::error_code ec;
  if (!fs::is_directory(*resolved, ec)) return false;
  // Junk is deleted only when nothing else is in the folder, so a folder that stays keeps it.
  std::vector<fs::path> junk;
  bool other = false;
  for (fs::directory_iterator it(*resolved, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (std::find(kJunkFiles.begin(), kJunkFiles.end(), name) != kJunkFiles.end())
      junk.push_back(it->path());
    else
      other = true;
  }
  if (ec || other) return false;
  for (const auto& file : junk) fs::remove(file, ec);
  return fs::remove(*resolved, ec) && !ec;
}

}  // namespace tavlen::notes

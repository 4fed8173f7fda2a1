#include "notes/trash.h"

#include <array>
#include <chrono>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/atomic_writer.h"
#include "notes/note_file_writer.h"
#include "platform/links.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "platform/walk.h"
#include "vaults/channel_paths.h"
#include "vaults/index_connection.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTrashIgnoredRefused = "refusing to trash a path inside an ignored dir";
constexpr std::array<std::string_view, 8> kNeverSwept = {
    ".git", "node_modules", "dist", "build", "target", "vendor", "__pycache__", "venv"};

std::string trash_relative(std::string_view stamp, std::string_view path) {
  return ".context/trash/" + std::string(stamp) + "/" + std::string(path);
}

// Removes the folders an attempt made, deepest first, each only while it is empty.
void remove_made_folders(const std::vector<fs::path>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    std::error_code ignored;
    fs::remove(*it, ignored);
  }
}

// A place in the trash: its relative and resolved paths, and the folders made for it (outermost
// first), which a failed move removes again.
struct TrashPlace {
  std::string name;
  fs::path path;
  std::vector<fs::path> made;
};

// The free trash name, resolved, with its missing parent folders made one by one, so that only
// the folders this attempt made are known as its own.
std::expected<TrashPlace, std::string> prepare_trash_place(const fs::path& root, std::string_view path,
                                                           std::string_view stamp) {
  auto name = free_trash_name(root, trash_relative(stamp, path));
  if (!name) return std::unexpected(std::move(name.error()));
  auto place = vaults::resolve_in_channel(root, *name);
  if (!place) return std::unexpected(std::move(place.error()));
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path at = place->parent_path(); at != root && at.has_relative_path(); at = at.parent_path()) {
    if (fs::exists(fs::symlink_status(at, ec))) break;
    missing.push_back(at);
  }
  TrashPlace out{std::move(*name), std::move(*place), {}};
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const bool made = fs::create_directory(*it, ec);
    if (ec) {
      remove_made_folders(out.made);
      return std::unexpected(platform::os_error_text(ec));
    }
    if (made) out.made.push_back(*it);
  }
  return out;
}

}  // namespace

std::expected<void, std::string> check_trash_stamp(std::string_view stamp) {
  bool valid = !stamp.empty() && stamp.front() != '.';
  for (char c : stamp)
    valid = valid && (base::is_ascii_alnum(c) || c == '_' || c == '-');
  if (!valid) return std::unexpected(std::string("invalid trash stamp"));
  return {};
}

std::expected<std::string, std::string> free_trash_name(const fs::path& root,
                                                        std::string_view trash) {
  auto first = vaults::resolve_in_channel(root, trash);
  if (!first) return std::unexpected(std::move(first.error()));
  if (!platform::exists_following(*first)) return std::string(trash);
  // Only the last segment is split, so a dot in a folder name never takes the number.
  std::size_t slash = trash.rfind('/');
  std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = trash.rfind('.');
  std::string_view stem = trash, ext;
  if (dot != std::string_view::npos && dot > name_start && dot + 1 != trash.size()) {
    stem = trash.substr(0, dot);
    ext = trash.substr(dot);
  }
  for (int n = 2; n <= 999; ++n) {
    std::string candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
    auto resolved = vaults::resolve_in_channel(root, candidate);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (!platform::exists_following(*resolved)) return candidate;
  }
  return std::unexpected(std::string("could not find a free name in the trash"));
}

std::expected<std::string, std::string> trash_path(const fs::path& root, std::string_view path,
                                                   std::string_view stamp) {
  if (auto ok = check_trash_stamp(stamp); !ok) return std::unexpected(ok.error());
  if (is_inside_ignored_dir(root, path)) return std::unexpected(std::string(kTrashIgnoredRefused));
  auto source = vaults::resolve_in_channel(root, path);
  if (!source) return std::unexpected(std::move(source.error()));
  if (auto refused = refuse_protected_entry(root, *source, path); !refused)
    return std::unexpected(std::move(refused.error()));
  std::error_code ec;
  auto status = fs::status(*source, ec);
  if (!fs::exists(status)) return std::unexpected(std::string("path does not exist"));
  if (fs::is_directory(status)) return std::unexpected(std::string("refusing to trash a directory"));
  auto place = prepare_trash_place(root, path, stamp);
  if (!place) return std::unexpected(std::move(place.error()));
  if (auto moved = platform::rename_no_replace(*source, place->path); !moved) {
    remove_made_folders(place->made);
    return std::unexpected(std::move(moved.error().message));
  }
  return std::move(place->name);
}

std::expected<std::string, std::string> write_copy_to_trash(const fs::path& root,
                                                            std::string_view path,
                                                            std::string_view stamp,
                                                            std::string_view content) {
  if (auto ok = check_trash_stamp(stamp); !ok) return std::unexpected(ok.error());
  if (is_inside_ignored_dir(root, path)) return std::unexpected(std::string(kTrashIgnoredRefused));
  if (auto present = check_channel_root(root); !present) return std::unexpected(present.error());
  auto place = prepare_trash_place(root, path, stamp);
  if (!place) return std::unexpected(std::move(place.error()));
  if (auto wrote = base::write_file_atomically(place->path, content); !wrote) {
    remove_made_folders(place->made);
    return std::unexpected(std::move(wrote.error()));
  }
  return std::move(place->name);
}

std::expected<TrashEmptied, std::string> empty_vault_trash(const fs::path& root) {
  fs::path trash = root / ".context" / "trash";
  std::error_code ec;
  auto status = fs::symlink_status(trash, ec);
  if (ec || !fs::exists(status)) return TrashEmptied{};
  if (fs::is_symlink(status))
    return std::unexpected(std::string("refusing to empty a trash directory that is a symlink"));
  if (!fs::is_directory(status)) return std::unexpected(std::string(".context/trash is not a directory"));
  auto size = vaults::folder_size_walk(trash);
  if (auto removed = platform::remove_tree(trash); !removed) return std::unexpected(removed.error());
  fs::create_directories(trash, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return TrashEmptied{size.files, size.bytes};
}

std::uint64_t sweep_channel_files(const fs::path& root, std::int64_t age_limit_s) {
  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  std::vector<fs::path> candidates;
  platform::walk_folder(root, {}, [&](const platform::WalkEntry& entry) {
    if (entry.kind == platform::EntryKind::Folder) {
      for (auto never : kNeverSwept)
        if (entry.name == never) return platform::WalkStep::SkipChildren;
    } else if (entry.kind == platform::EntryKind::File && base::is_temp_file_name(entry.name)) {
      candidates.push_back(entry.path);
    }
    return platform::WalkStep::Continue;
  });
  std::uint64_t removed = 0;
  for (const auto& file : candidates) {
    std::error_code ec;
    auto status = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(status)) continue;
    auto written = fs::last_write_time(file, ec);
    if (ec) continue;
    auto written_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::file_clock::to_sys(written).time_since_epoch())
                          .count();
    std::int64_t age_ns = now_ns - written_ns;
    // A file dated in the future stays; exactly the limit is not old enough.
    if (age_ns <= age_limit_s * 1'000'000'000LL) continue;
    if (fs::remove(file, ec) && !ec) ++removed;
  }
  return removed;
}


vaults::SweepOutcome sweep_leftover_temp_files(const std::filesystem::path& folder) {
  // Never destroyed: detached channel threads may still sweep while the process exits.
  static std::mutex* const lock = new std::mutex;
  static std::set<std::string>* const swept = new std::set<std::string>;
  auto canonical = platform::canonical_path(folder);
  std::string key = canonical ? canonical->native() : folder.native();
  {
    std::lock_guard hold(*lock);
    if (!swept->insert(key).second) return {};
  }
  return vaults::SweepOutcome{true, sweep_channel_files(folder, 3600)};
}

}  // namespace tavlen::notes

#include "health/disk_delete_signature.h"

#include <utility>

#include "base/unicode_text.h"
#include "base/whole_file.h"
#include "health/vault_check_steps.h"
#include "json/record.h"
#include "platform/links.h"
#include "platform/mount_point.h"
#include "platform/utf8.h"
#include "platform/walk.h"

namespace tavlen::health {

namespace {

namespace fs = std::filesystem;

// The whole file as trimmed text; none when it cannot be read or is not UTF-8.
std::optional<std::string> read_trimmed(const fs::path& path) {
  auto bytes = base::read_whole_file(path);
  if (!bytes || !platform::is_valid_utf8(*bytes)) return std::nullopt;
  return std::string(base::trim_white_space(*bytes));
}

bool is_kind(const fs::path& path, platform::EntryKind kind) {
  auto found = platform::entry_kind(path, true);
  return found && *found == kind;
}

// Whether the disk that holds the root is connected, judged from what is mounted, never from
// the path's shape. A root that can be reached lies on a mounted file system. For a root that
// cannot, the nearest folder above it that exists decides: an empty folder that is no mount point
// is where a disk is mounted while it is connected, so its disk is not; anything else (a mount
// point, a folder holding other entries, the top of the tree) is a connected disk that lost the
// folder.
bool root_volume_mounted(const fs::path& root, bool root_reachable) {
  if (root_reachable || !root.is_absolute()) return true;
  for (fs::path folder = root.parent_path();; folder = folder.parent_path()) {
    if (is_kind(folder, platform::EntryKind::Folder)) {
      if (folder == folder.root_path() || platform::is_mount_point(folder)) return true;
      bool empty = true;
      platform::WalkOptions options;
      options.max_entries = 1;
      (void)platform::walk_folder(folder, options, [&](const platform::WalkEntry&) {
        empty = false;
        return platform::WalkStep::Stop;
      });
      return !empty;
    }
    if (folder == folder.parent_path()) return true;
  }
}

bool has_dot_dot(std::string_view ref) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = ref.find_first_of("/\\", start);
    if (ref.substr(start, end == std::string_view::npos ? end : end - start) == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

std::optional<std::string> packed_ref(const fs::path& folder, std::string_view ref) {
  auto bytes = base::read_whole_file(folder / "packed-refs");
  if (!bytes || !platform::is_valid_utf8(*bytes)) return std::nullopt;
  std::string_view text = *bytes;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    if (base::trim_white_space(line.substr(space + 1)) != ref) continue;
    if (line.starts_with('#') || line.starts_with('^')) continue;
    return std::string(line.substr(0, space));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_git_head(const fs::path& git_folder) {
  auto head = read_trimmed(git_folder / "HEAD");
  if (!head || head->empty()) return std::nullopt;
  if (!head->starts_with("ref:")) return head;
  std::string ref(base::trim_white_space(std::string_view(*head).substr(4)));
  std::vector<fs::path> folders{git_folder};
  if (auto common = read_trimmed(git_folder / "commondir")) {
    fs::path c(*common);
    folders.push_back(c.is_absolute() ? c : git_folder / c);
  }
  if (!ref.empty() && !fs::path(ref).is_absolute() && !has_dot_dot(ref)) {
    for (const fs::path& folder : folders) {
      auto loose = read_trimmed(folder / ref);
      if (loose && !loose->empty()) return loose;
    }
  }
  for (const fs::path& folder : folders) {
    if (auto packed = packed_ref(folder, ref)) return packed;
  }
  return head;
}

DiskDeleteSignature probe_folder_signature(const fs::path& root, const std::vector<std::string>& paths) {
  DiskDeleteSignature signature;
  // A listing opened and closed again without reading an entry.
  platform::WalkOptions options;
  options.stop_at_unlistable = true;
  options.max_entries = 0;
  platform::WalkResult listed = platform::walk_folder(root, options, [](const platform::WalkEntry&) {
    return platform::WalkStep::Stop;
  });
  signature.root_readable = listed.end != platform::WalkEnd::Unlistable;
  signature.volume_mounted = root_volume_mounted(root, is_kind(root, platform::EntryKind::Folder));
  signature.context_present = is_kind(root / ".context", platform::EntryKind::Folder);

  for (fs::path folder = root;;) {
    fs::path git = folder / ".git";
    if (is_kind(git, platform::EntryKind::Folder)) {
      signature.git_head = read_git_head(git);
      break;
    }
    if (is_kind(git, platform::EntryKind::File)) {
      auto text = read_trimmed(git);
      if (text && text->starts_with("gitdir:")) {
        fs::path dir(std::string(base::trim_white_space(std::string_view(*text).substr(7))));
        signature.git_head = read_git_head(dir.is_absolute() ? dir : folder / dir);
      }
      break;
    }
    fs::path parent = folder.parent_path();
    if (parent == folder || parent.empty()) break;
    folder = std::move(parent);
  }

  if (signature.root_readable) {
    EvictedPaths evicted = filter_evicted_paths(root, paths);
    while (auto path = evicted.next()) signature.evicted.push_back(std::move(*path));
  }
  return signature;
}

std::string write_disk_delete_signature(const DiskDeleteSignature& signature) {
  json::Writer w;
  w.begin_object();
  w.key("rootReadable");
  w.boolean(signature.root_readable);
  w.key("volumeMounted");
  w.boolean(signature.volume_mounted);
  w.key("contextPresent");
  w.boolean(signature.context_present);
  w.key("gitHead");
  json::write(w, signature.git_head);
  w.key("evicted");
  json::write(w, signature.evicted);
  w.end_object();
  return w.take();
}

}  // namespace tavlen::health

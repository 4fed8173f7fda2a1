/*
 * Carries file system notifications to the event sink in two steps. The handler puts the paths on
 * the queue, and later a batch of them is checked against the disk, classified and emitted as one
 * event. The kinds come from the disk as it is when the batch is handled, not from the
 * notification, so a file made and deleted in between counts as vanished.
 */
#include "vaults/watch_stand_in.h"

#include <vector>

#include "platform/links.h"
#include "vaults/channel_paths.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

namespace {

// `path` moved from under `from` to under `to`, when it lies under `from` (whole components).
fs::path rebase(const fs::path& path, const fs::path& from, const fs::path& to) {
  auto rel = path_in_channel(path, from);
  if (!rel || from == to) return path;
  // An empty remainder is the watched folder itself, and to / "" would add a trailing separator.
  // With from /private/tmp/c and to /tmp/c, /private/tmp/c/a.md becomes /tmp/c/a.md.
  return rel->empty() ? to : to / *rel;
}

// Looks at the first character of each component: "a/.git/x" is hidden, "a.b/c" is not.
bool has_hidden_name(std::string_view rel) {
  for (std::size_t start = 0;;) {
    if (start < rel.size() && rel[start] == '.') return true;
    std::size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

bool ends_in_md(const std::string& rel) {
  if (rel.size() < 3) return false;
  std::string tail = rel.substr(rel.size() - 3);
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".md";
}

}  // namespace

platform::WatchHandler forward_watch_events(PathSender sender, fs::path folder, fs::path watch_root) {
  return [sender = std::move(sender), folder = std::move(folder),
          watch_root = std::move(watch_root)](platform::WatchNotification notification) {
    if (!notification) return;
    PathMessage paths;
    paths.reserve(notification->paths.size());
    for (const fs::path& path : notification->paths) paths.push_back(rebase(path, watch_root, folder));
    if (!paths.empty()) sender.send(std::move(paths));
  };
}

void apply_watched_changes(const fs::path& folder, const VaultServices&, const std::string& vault,
                           VaultEventSink& sink, PathBatch batch, const std::atomic<bool>& stop) {
  std::vector<FileChange> changes;
  for (const fs::path& path : batch) {
    // Stopping drops the whole batch, the changes already classified included.
    if (stop.load()) return;
    auto rel = path_in_channel(path, folder);
    if (!rel || rel->empty() || has_hidden_name(*rel)) continue;
    if (!resolve_in_channel(folder, *rel)) continue;
    auto kind = platform::entry_kind(path, false);
    std::string what;
    // A failed lookup counts as a vanished path. With no entry to ask, the name decides:
    // "a/Note.MD" is "removed", "a/pic.png" is "tree".
    if (!kind || *kind == platform::EntryKind::Missing) {
      what = ends_in_md(*rel) ? "removed" : "tree";
    } else if (*kind == platform::EntryKind::Folder) {
      what = "tree";
    } else {
      what = "modified";
    }
    changes.push_back({*rel, what});
  }
  // Stand-in: the index steps (128 paths at a time under the channel's lock) go here.
  if (!changes.empty()) sink.emit_files_changed(vault, changes);
}

}  // namespace tavlen::vaults

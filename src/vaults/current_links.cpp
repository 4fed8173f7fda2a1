/*
 * Finds and removes links named `current` in and just below the folders where channels are kept.
 * The command gathers those folders from the settings and the page's `known` list,
 * `folders_to_examine` widens them by one level, and `should_remove` judges each link found. How
 * strict that judgement is depends on whether the link sits directly in a vaults root.
 */
#include "vaults/current_links.h"

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "core/args.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "vaults/channel_folder_search.h"
#include "workspaces/workspace_folder.h"
#include "workspaces/workspace_folder_records.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

namespace {

// A failed lookup counts as "not this kind", even when the kind asked for is `Missing`. An entry
// that cannot be examined is therefore never taken for a dangling link.
bool is_kind(const fs::path& path, platform::EntryKind kind, bool follow_links) {
  auto found = platform::entry_kind(path, follow_links);
  return found && *found == kind;
}

// The folder that a link leads to holds a `.context` that is a real folder.
bool leads_to_channel(const fs::path& target) {
  return is_kind(target, platform::EntryKind::Folder, true) &&
         is_kind(target / ".context", platform::EntryKind::Folder, false);
}

// The spelling is compared first, then the resolved paths. With a root `/a` that is a link to
// `/b`, the folder `/b` still counts as a root.
bool is_root(const fs::path& folder, const std::vector<fs::path>& roots) {
  for (const auto& root : roots) {
    if (equal_as_written(folder, root)) return true;
    auto a = platform::canonical_path(folder);
    auto b = platform::canonical_path(root);
    if (a && b && equal_as_written(*a, *b)) return true;
  }
  return false;
}

std::vector<fs::path> folders_to_examine(const std::vector<fs::path>& folders) {
  std::vector<fs::path> found;
  for (const auto& folder : folders) {
    if (!is_kind(folder, platform::EntryKind::Folder, false)) continue;
    found.push_back(folder);
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      const fs::path entry = folder / entries->path().filename();
      if (is_kind(entry, platform::EntryKind::Folder, false)) found.push_back(entry);
    }
  }
  // `unique` drops only neighbours, so the list must be sorted first. Given `/r` and `/r/x`, the
  // folder `/r/x` is found twice, as a subfolder and by itself, and is kept once.
  std::ranges::sort(found);
  auto repeated = std::ranges::unique(found, [](const fs::path& a, const fs::path& b) { return equal_as_written(a, b); });
  found.erase(repeated.begin(), repeated.end());
  return found;
}

bool should_remove(const fs::path& link, const fs::path& folder, const std::vector<fs::path>& known_targets,
                   const std::vector<fs::path>& roots) {
  auto target = platform::canonical_path(link);
  if (is_root(folder, roots)) {
    // A dangling link goes; one that leads anywhere goes only when it leads to a channel folder.
    if (!target) return is_kind(link, platform::EntryKind::Missing, true);
    return leads_to_channel(*target);
  }
  // Outside a root, a link that does not resolve stays, since nothing ties it to a known channel.
  if (!target) return false;
  for (const auto& known : known_targets) {
    if (equal_as_written(*target, known)) return leads_to_channel(known);
  }
  return false;
}

}  // namespace

std::vector<fs::path> handle_current_links(const std::vector<fs::path>& folders, const std::vector<fs::path>& known,
                                           const std::vector<fs::path>& roots) {
  std::vector<fs::path> known_targets;
  // Link targets are compared in canonical form, so the known paths are resolved too. One that
  // cannot be resolved is kept as written.
  for (const auto& path : known) known_targets.push_back(platform::canonical_path(path).value_or(path));
  std::vector<fs::path> removed;
  for (const auto& folder : folders_to_examine(folders)) {
    const fs::path link = folder / "current";
    if (!is_kind(link, platform::EntryKind::Link, false)) continue;
    if (!should_remove(link, folder, known_targets, roots)) continue;
    if (::unlink(link.c_str()) == 0 || ::rmdir(link.c_str()) == 0) removed.push_back(link);
  }
  return removed;
}

void remove_current_links_command(core::Call call, core::Managed& app) {
  auto known_args = core::arg<std::vector<std::string>>(call, "known");
  if (!known_args) return call.responder.error(std::move(known_args.error()));
  const core::AppConfig settings = core::read_app_config(app.state.settings);
  std::vector<fs::path> folders;
  for (const auto& folder :
       workspaces::channel_root_folders(settings.vaults_root, settings.previous_vaults_roots, settings.workspace_folders)) {
    folders.emplace_back(folder);
  }
  std::vector<fs::path> known(known_args->begin(), known_args->end());
  for (const auto& row : settings.recent_vaults) {
    // A recent channel's parent is searched as well, but it is not added to `roots`, so a link
    // there must lead to a known channel to be removed. Workspace folders are treated the same
    // way.
    if (auto parent = workspaces::path_parent(row.path)) folders.push_back(*parent);
    folders.emplace_back(row.path);
    known.emplace_back(row.path);
  }
  std::vector<fs::path> roots;
  if (settings.vaults_root) roots.emplace_back(*settings.vaults_root);
  for (const auto& root : settings.previous_vaults_roots) roots.emplace_back(root);
  std::vector<fs::path> removed;
  try {
    removed = handle_current_links(folders, known, roots);
  } catch (const std::exception& failure) {
    return call.responder.error(std::string("Couldn't tidy the folders: ") + failure.what());
  }
  for (const auto& link : removed) {
    core::log_info("desktop_lib::commands", "[vault] removed a `current` link: " + platform::path_text_lossy(link));
  }
  call.responder.json(std::to_string(removed.size()));
}

}  // namespace tavlen::vaults

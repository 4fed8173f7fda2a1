/*
 * Looks for a sync tool's marks by walking from a folder toward the top of the disk. Both ends are
 * first made canonical where possible, so that links don't hide the real parents or keep the stop
 * folder from being recognized. The walk runs for Obsidian first and for git after it, so an
 * Obsidian match higher up wins over a .git entry nearer by.
 */
#include "health/obsidian_or_git.h"

#include <algorithm>
#include <functional>

#include "base/whole_file.h"
#include "json/reader.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace tavlen::health {

namespace {

std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
  auto canonical = platform::canonical_path(path);
  return canonical ? *canonical : path;
}

bool has_parent(const std::filesystem::path& path) {
  return path.has_relative_path() && path.parent_path() != path;
}

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// True at the first folder, from `start` upward, for which `test` holds.
bool any_folder_upward(const std::filesystem::path& start,
                       const std::optional<std::filesystem::path>& stop,
                       const std::function<bool(const std::filesystem::path&)>& test) {
  for (std::filesystem::path folder = start;; folder = folder.parent_path()) {
    // The stop is checked before the test: from /home/u/a/b with stop /home/u, b and a are tested
    // and u is not. A stop that isn't above the start leaves the walk to end at the top.
    if (stop && same_components(folder, *stop)) return false;
    if (!has_parent(folder)) return false;
    if (test(folder)) return true;
  }
}

bool turns_sync_on(const std::filesystem::path& folder) {
  auto text = base::read_whole_file(folder / ".obsidian" / "core-plugins.json");
  if (!text || !platform::is_valid_utf8(*text)) return false;
  auto value = json::parse(*text);
  if (!value) return false;
  // A "sync" key settles the answer, and a value other than true counts as off.
  if (const json::Value* sync = value->find("sync")) return sync->as_bool() == true;
  if (const auto* items = value->as_array()) {
    return std::any_of(items->begin(), items->end(),
                       [](const json::Value& item) { return item.as_string() == "sync"; });
  }
  return false;
}

bool holds_git(const std::filesystem::path& folder) {
  // The kind of entry doesn't matter, as git uses a .git file instead of a folder in linked
  // worktrees and submodules.
  auto kind = platform::entry_kind(folder / ".git", false);
  return kind && *kind != platform::EntryKind::Missing;
}

}  // namespace

std::optional<std::string> detect_obsidian_or_git(const std::filesystem::path& path,
                                                  const std::optional<std::filesystem::path>& stop) {
  const std::filesystem::path start = canonical_or_given(path);
  std::optional<std::filesystem::path> end;
  if (stop) end = canonical_or_given(*stop);
  if (any_folder_upward(start, end, turns_sync_on)) return "Obsidian Sync";
  if (any_folder_upward(start, end, holds_git)) return "git";
  return std::nullopt;
}

}  // namespace tavlen::health

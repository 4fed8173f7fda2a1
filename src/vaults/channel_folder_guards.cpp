/*
 * Holds a candidate folder against folders it must not be, hold or lie in, and answers the first
 * refusal that applies, or nothing. Both sides of a comparison go through the same helper first
 * and are then matched by whole components. The order of the tests settles which refusal is shown
 * when several apply.
 */
#include "vaults/channel_folder_guards.h"

#include <algorithm>

#include "platform/paths.h"

namespace tavlen::vaults {

namespace {

std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
  auto canonical = platform::canonical_path(path);
  return canonical ? *canonical : workspaces::rebuilt_from_components(path);
}

// `inner` is `outer` or lies inside it, whole components compared.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // With outer /a/b, inner /a/b/c passes, /a/bc fails at "bc" against "b", and /a runs out and
  // fails before its end is dereferenced.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// "/" fails, having nothing after its root; /a passes, its parent being "/".
bool has_parent(const std::filesystem::path& path) {
  return path.has_relative_path() && path.relative_path().begin() != path.relative_path().end() &&
         path.parent_path() != path;
}

}  // namespace

std::string workspace_label(const std::optional<std::string>& name) {
  return name ? "the workspace " + *name : "a workspace";
}

std::optional<std::string> refuse_workspace_folder(const std::filesystem::path& path,
                                                   const std::vector<WorkspaceFolder>& workspaces) {
  const std::filesystem::path target = guard_path_forms(path);
  for (const auto& workspace : workspaces) {
    const std::filesystem::path folder = guard_path_forms(workspace.path);
    if (std::equal(folder.begin(), folder.end(), target.begin(), target.end())) {
      return "This is the folder for " + workspace.label + ". Choose a folder inside it, or another folder.";
    }
    // Equality was answered above, so this means strictly inside: for a workspace at /w/a, the
    // target /w is refused and /w/a/x passes.
    if (is_within(folder, target)) {
      return "This folder holds the folder for " + workspace.label +
             ". Choose a folder inside it, or another folder.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> refuse_nested_channels(const std::filesystem::path& folder,
                                                  const std::optional<std::filesystem::path>& vaults_root,
                                                  const std::optional<std::filesystem::path>& home,
                                                  const std::vector<std::filesystem::path>& channel_folders) {
  const std::filesystem::path f = canonical_or_given(folder);
  if (!has_parent(f)) return "It is the top of a disk.";
  if (home && is_within(canonical_or_given(*home), f)) return "It is your home folder, or holds it.";
  if (vaults_root && is_within(canonical_or_given(*vaults_root), f)) {
    return "It is the folder your workspaces live in, or holds it.";
  }
  // Goes before the list is searched: after an unfinished walk, finding no channel proves nothing.
  for (const auto& entry : channel_folders) {
    if (entry.filename().native() == kWalkSentinelName) {
      return "This folder is too large to check for other channels inside it.";
    }
  }
  std::vector<std::filesystem::path> forms;
  for (const auto& entry : channel_folders) forms.push_back(canonical_or_given(entry));
  // An entry equal to `f` counts as inside it too, so the list must not name the folder itself;
  // find_channel_folders drops its root.
  for (const auto& e : forms) {
    if (is_within(e, f)) return "Another channel's folder is inside it.";
  }
  // A second pass, so that a channel inside wins over one around it whatever the list order.
  for (const auto& e : forms) {
    if (!std::equal(f.begin(), f.end(), e.begin(), e.end()) && is_within(f, e)) {
      return "It is inside another channel's folder.";
    }
  }
  return std::nullopt;
}

}  // namespace tavlen::vaults

/*
 * Compares and rebases paths as text, and builds on that the two changes to the workspace-folder
 * records: following a renamed folder and recording a chosen one. The comparisons split paths into
 * the same cleaned list of components, so they agree on what counts as equal or inside; links are
 * not resolved here. A rename edits the caller's settings in place, while a choice leaves them
 * alone and hands back a new list that the caller must store and save.
 */
#include "workspaces/workspace_folder_records.h"

#include <vector>

#include "base/unicode_text.h"
#include "platform/paths.h"
#include "workspaces/home_dir.h"
#include "workspaces/local_workspaces.h"
#include "workspaces/workspace_folder.h"
#include "workspaces/workspace_keys.h"

namespace tavlen::workspaces {

namespace {

// The components that count: the root, then every name; empty and "." pieces after the first
// component dropped.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> out;
  for (const auto& part : path) {
    const std::string& name = part.native();
    // "/w//Acme/./x/" becomes "/", "w", "Acme", "x". A leading "." stays, so "./a" and "a" differ,
    // and ".." is kept as a component, so "/w/a/.." does not equal "/w".
    if (name.empty() || (name == "." && !out.empty())) continue;
    out.push_back(part);
  }
  return out;
}

// The components of `path` past those of `folder`, or nothing when `path` is not inside `folder`.
std::optional<std::vector<std::filesystem::path>> rest_under(const std::filesystem::path& path,
                                                             const std::filesystem::path& folder) {
  auto whole = components(path);
  auto base = components(folder);
  // Keeps the index into `whole` below in range: a path shorter than the folder cannot lie inside
  // it.
  if (base.size() > whole.size()) return std::nullopt;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (whole[i].native() != base[i].native()) return std::nullopt;
  }
  // Equal paths give an empty list, which is still a value and so counts as inside; only nothing
  // means outside. "/w/Acme/x/y" under "/w/Acme" leaves "x", "y". An empty `folder` has no
  // components, so every path counts as under it.
  return std::vector<std::filesystem::path>(whole.begin() + static_cast<std::ptrdiff_t>(base.size()),
                                            whole.end());
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto ca = components(a);
  auto cb = components(b);
  if (ca.size() != cb.size()) return false;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    if (ca[i].native() != cb[i].native()) return false;
  }
  return true;
}

std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path) {
  auto parts = components(path);
  if (parts.size() < 2) return std::nullopt;
  std::filesystem::path out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) out /= parts[i];
  return out;
}

std::optional<std::filesystem::path> path_file_name(const std::filesystem::path& path) {
  auto parts = components(path);
  // A "." can be last only when it is the sole component, because `components` drops the later
  // ones; an empty path has no last component at all.
  if (parts.empty() || parts.back().has_root_path() || parts.back() == ".." || parts.back() == ".") {
    return std::nullopt;
  }
  return parts.back();
}

bool path_lies_in(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return rest_under(path, folder).has_value();
}

std::optional<std::string> rebase_path(std::string_view path, const std::filesystem::path& old_folder,
                                       const std::filesystem::path& new_folder) {
  auto rest = rest_under(std::filesystem::path(path), old_folder);
  if (!rest) return std::nullopt;
  std::filesystem::path out = new_folder;
  // With no rest the loop adds nothing, so "/w/Acme/" moved from "/w/Acme" to "/w/Beta" becomes
  // "/w/Beta" without the trailing separator.
  for (const auto& part : *rest) out /= part;
  return platform::path_text_lossy(out);
}

void rename_workspace_folder_record(core::AppConfig& config, const records::WorkspaceKey& key,
                                    const std::filesystem::path& old_folder,
                                    const std::filesystem::path& new_folder) {
  const std::string new_text = platform::path_text_lossy(new_folder);
  for (auto& record : config.workspace_folders) {
    if (!workspaces::workspace_key_matches(key, record)) continue;
    // Set by key and not rebased, so a matching record gets the new path even if its old text did
    // not lie under `old_folder`.
    record.path = new_text;
    if (key.org_name && !is_blank(*key.org_name)) record.org_name = key.org_name;
  }
  auto follow = [&](std::string& path) {
    // A path outside the old folder keeps its text exactly; one inside is rebuilt from its
    // components. From "/w/Acme" to "/w/Beta", "/w/Acme/x" becomes "/w/Beta/x" and "/w/Acme Old/x"
    // stays.
    if (auto moved = rebase_path(path, old_folder, new_folder)) path = std::move(*moved);
  };
  for (auto& row : config.recent_vaults) follow(row.path);
  if (config.last_vault) follow(*config.last_vault);
  if (config.vaults_root) follow(*config.vaults_root);
  for (auto& root : config.previous_vaults_roots) follow(root);
}

WorkspaceFolderChoice workspace_folder_choice(const core::AppConfig& config, const records::WorkspaceKey& key,
                                              const std::vector<records::LocalWorkspace>& local_workspaces) {
  WorkspaceFolderChoice out;
  for (const auto& row : config.recent_vaults) out.channel_folders.push_back(row.path);
  for (const auto& workspace : local_workspaces) {
    const auto& target = workspace.syncing_to;
    // Both the organisation and the server must match, so the same `org_id` on another server
    // still counts as another workspace, and so does a local workspace that syncs to nothing.
    if (target && target->org_id == key.org_id &&
        normalize_server(target->server) == normalize_server(key.server)) {
      continue;
    }
    out.other_workspace_folders.push_back(workspace.path);
  }
  return out;
}

std::expected<std::vector<records::WorkspaceFolderRecord>, std::string> set_workspace_folder_record(
    const core::AppConfig& config, const records::WorkspaceKey& key, const std::string& folder,
    const std::optional<std::filesystem::path>& home) {
  const WorkspaceFolderChoice choice =
      workspace_folder_choice(config, key, read_local_workspaces(config.local_workspaces));
  // The program's own default folder for channels is made on first use; other parents must be there.
  if (auto parent = path_parent(folder)) {
    // Must come before `prepare_workspace_folder`, which makes only the last name of the path and
    // refuses when its parent is not there. A path of a single name has no parent, so this step is
    // passed over.
    if (auto made = make_default_channels_folder(*parent, config); !made) return std::unexpected(std::move(made.error()));
  }
  return prepare_workspace_folder(config.workspace_folders, key, folder, home, choice.channel_folders,
                                  choice.other_workspace_folders);
}

}  // namespace tavlen::workspaces

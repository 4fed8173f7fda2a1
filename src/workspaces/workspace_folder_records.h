// The settings' workspace-folder records and the path rebasing that follows a folder rename.
//
// Paths here are compared component by component with exact names: repeated separators, "."
// components and a trailing separator make no difference, and "/work/Acme Old" is not inside
// "/work/Acme". Only set_workspace_folder_record touches the disk. The functions change the
// caller's copy of the settings; the caller holds `config_write_lock` (or, during the load, the
// cache) and saves.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "records/workspace_records.h"

namespace tavlen::workspaces {

// The same path, component by component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The path without its last component (none for a root or a single name), and its last component
// when that is a name (not a root, not ".."); "." components and trailing separators do not
// count, so "/w/." has the parent "/".
std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path);
std::optional<std::filesystem::path> path_file_name(const std::filesystem::path& path);

// `path` is `folder` or lies inside it, component by component.
bool path_lies_in(const std::filesystem::path& path, const std::filesystem::path& folder);

// When `path` is `old_folder` or lies inside it: `new_folder` joined with the rest (the new folder
// itself when there is no rest), as text with bytes that are not UTF-8 replaced by U+FFFD.
std::optional<std::string> rebase_path(std::string_view path, const std::filesystem::path& old_folder,
                                       const std::filesystem::path& new_folder);

// Follows a rename of a workspace's folder: every record belonging to `key` gets the new path
// (and the key's `orgName` when it is not blank), and every recent row, `last_vault`,
// `vaults_root` and earlier root under the old folder moves under the new one. Cannot fail.
void rename_workspace_folder_record(core::AppConfig& config, const records::WorkspaceKey& key,
                                    const std::filesystem::path& old_folder,
                                    const std::filesystem::path& new_folder);

// What the choice of a folder for `key` is tested against: the path of every recent row (in stored
// order), and the folder of every given local workspace except one that syncs to this same
// workspace (its `syncingTo` has the key's `orgId` byte for byte and the key's server under
// `normalize_server`).
struct WorkspaceFolderChoice {
  std::vector<std::string> channel_folders;
  std::vector<std::string> other_workspace_folders;
};
WorkspaceFolderChoice workspace_folder_choice(const core::AppConfig& config, const records::WorkspaceKey& key,
                                              const std::vector<records::LocalWorkspace>& local_workspaces);

// The body of `set_workspace_folder`: reads the local workspaces of `local_workspaces` (those it
// cannot read left out), gathers what the choice is tested against and answers
// `prepare_workspace_folder` of a copy of `workspace_folders` (workspace_folder.h): the new list,
// or its refusal. Does not change `config`; may make the chosen folder on disk, and its parent
// when that is the default channels folder (make_default_channels_folder, home_dir.h).
std::expected<std::vector<records::WorkspaceFolderRecord>, std::string> set_workspace_folder_record(
    const core::AppConfig& config, const records::WorkspaceKey& key, const std::string& folder,
    const std::optional<std::filesystem::path>& home);

}  // namespace tavlen::workspaces

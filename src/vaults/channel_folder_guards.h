// The guards that keep a channel's folder away from folders that must never be one: the
// program's own folders (workspaces/app_folder_guard.h), recorded workspace folders, and the tops
// of disks, the home folder, the vaults root and other channels. Pure checks: they read the disk
// only to make paths canonical, change nothing, and answer nothing (the folder passes) or the
// refusal to show. The guards declared here take no lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "workspaces/app_folder_guard.h"

namespace tavlen::vaults {

// The last name of the entry that marks an unfinished walk for channels: NUL + "too-large-to-check".
inline constexpr std::string_view kWalkSentinelName{"\0too-large-to-check", 19};

// The guard of the program's own folders lives below, where the workspace commands reach it too.
using workspaces::check_not_app_folder;
using workspaces::guard_path_forms;
using workspaces::refuse_app_folder;

// Two paths name the same folder when their components are equal, or when their texts are equal
// after Unicode normalisation and case folding.
inline bool is_same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return workspaces::folders_match_folded(a, b);
}

// A recorded workspace's folder and the label its refusals name it by.
struct WorkspaceFolder {
  std::filesystem::path path;
  std::string label;  // "the workspace {name}", or "a workspace"
};
std::string workspace_label(const std::optional<std::string>& name);

// The first workspace folder, in list order, that is the path itself or lies inside it:
// "This is the folder for {label}. ..." or "This folder holds the folder for {label}. ...".
std::optional<std::string> refuse_workspace_folder(const std::filesystem::path& path,
                                                   const std::vector<WorkspaceFolder>& workspaces);

// The short reasons a folder cannot hold a channel: top of a disk, home folder or holds it, the
// vaults root or holds it, an unfinished walk (the sentinel in `channel_folders`), another
// channel's folder in it, or it lies inside another channel's folder.
std::optional<std::string> refuse_nested_channels(const std::filesystem::path& folder,
                                                  const std::optional<std::filesystem::path>& vaults_root,
                                                  const std::optional<std::filesystem::path>& home,
                                                  const std::vector<std::filesystem::path>& channel_folders);

}  // namespace tavlen::vaults

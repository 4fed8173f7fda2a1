// The guards that keep a channel's folder away from folders that must never be one: the
// program's own folders, recorded workspace folders, and the tops of disks, the home folder, the
// vaults root and other channels. Pure checks: they read the disk only to make paths canonical,
// change nothing, and answer nothing (the folder passes) or the refusal to show.
// `check_not_app_folder` takes the `app_folders` lock only to copy the list; the rest take none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"

namespace tavlen::vaults {

// The last name of the entry that marks an unfinished walk for channels: NUL + "too-large-to-check".
inline constexpr std::string_view kWalkSentinelName{"\0too-large-to-check", 19};

// Two paths name the same folder when their components are equal, or when their texts are equal
// after Unicode normalisation and case folding.
bool is_same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// The comparison form: the canonical form of the deepest existing part of the path with the
// missing names appended; the path rebuilt from its components when no part can be made canonical.
std::filesystem::path guard_path_forms(const std::filesystem::path& path);

// The folder is, holds or lies inside one of `app_folders` (the folder compared as given).
std::optional<std::string> refuse_app_folder(const std::filesystem::path& folder,
                                             const std::vector<std::filesystem::path>& app_folders);
// The same against the application state's `app_folders`; an empty list lets everything pass.
std::optional<std::string> check_not_app_folder(core::AppState& state, const std::filesystem::path& folder);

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

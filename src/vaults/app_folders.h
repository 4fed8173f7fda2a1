// The program's own folders, which no channel may use: collected once by the setup hook into
// `app_folders` of the application state:
//   auto settings_file = settings.folder.locate();
//   auto folders = collect_app_own_folders(app_folder_candidates(
//       settings_file ? std::optional(settings_file->parent_path()) : std::nullopt));
//   *state.app_folders.lock() = std::move(folders);
// No state; takes no lock.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

namespace tavlen::vaults {

using AppFolderCandidates = std::array<std::optional<std::filesystem::path>, 6>;

// The six candidates in their fixed order: the settings folder in use (none when it could not be
// located), the application's configuration folder, its local data folder, its data folder, its
// cache folder and its log folder. On this platform: $XDG_CONFIG_HOME/com.orvek.tavlen (twice),
// $XDG_DATA_HOME/com.orvek.tavlen, $XDG_CACHE_HOME/com.orvek.tavlen and the "logs" folder of the
// local data folder. A folder that cannot be resolved is absent.
AppFolderCandidates app_folder_candidates(const std::optional<std::filesystem::path>& settings_folder);

// The present candidates in order, each kept unless a folder equal to it component by component
// was kept before.
std::vector<std::filesystem::path> collect_app_own_folders(const AppFolderCandidates& candidates);

}  // namespace tavlen::vaults

// Renaming a channel's folder in place to follow the channel's name, and the path tests and the
// settings update that the rename and the move share. The command closes the channel before the
// folder is touched (registry lock inside `unregister_vault_folder` only) and holds
// `config_write_lock` only around the settings update after the rename.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/call.h"
#include "core/settings.h"

namespace tavlen::vaults {

// The path's text without trailing "/" and "\" characters.
std::string trim_trailing_separators(const std::filesystem::path& path);

// The texts without trailing separators are equal byte for byte, or both paths name the same
// existing folder.
bool same_folder_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Something other than `old_path` itself is at `new_path` (looked at without following a link; a
// link always counts, and so does an entry that vanishes between the looks).
bool rename_target_taken(const std::filesystem::path& new_path, const std::filesystem::path& old_path);

// Something that is not a link is at `new_path` and it is the same folder as `old_path` (only the
// letter case of the name changes on a case-blind disk; on a case-sensitive disk only a path to
// the folder itself).
bool is_case_only_rename(const std::filesystem::path& new_path, const std::filesystem::path& old_path);

// Makes the recent rows and the last channel follow a folder from `old_folder` to `new_folder`: a
// row at the folder itself also takes the new folder's name. Holds `config_write_lock` from its
// read to the end of the save; a failed save is logged as a warning and otherwise ignored.
void follow_folder_in_settings(core::SettingsStore& store, const std::filesystem::path& old_folder,
                               const std::filesystem::path& new_folder);

// The `others` argument of the folder commands as paths (absent or null: none).
std::vector<std::filesystem::path> others_as_paths(const std::optional<std::vector<std::string>>& others);

// `rename_vault_folder` {path, newPath, vaultId, others?} -> {renamed, path, reason}.
void rename_vault_folder_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults

// Moving a channel's folder into another folder on the same disk: the dry run, the move, and the
// checks and names they share. The checks change nothing and take only the `app_folders` lock (to
// copy the list) and the settings cache's; the move closes the channel (registry lock inside
// `unregister_vault_folder`) before the first rename attempt and holds `config_write_lock` only
// while the settings follow the folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/call.h"
#include "core/settings.h"
#include "json/record.h"
#include "platform/rename.h"

namespace tavlen::vaults {

// The dry run's answer: the move can go ahead when `unchanged` is false and `reason` absent.
struct MoveCheck {
  bool unchanged = false;  // the folder already lies directly in the new parent
  std::optional<std::string> reason;
};

// The move's answer: `path` is the new folder after a move, the argument as sent otherwise.
struct FolderMove {
  bool moved = false;
  std::string path;
  std::optional<std::string> reason;
  std::optional<std::string> note;  // set when the folder had to take a numbered name
};

// `name` + " " + n, the name cut on a character boundary to fit 255 bytes and stripped of trailing
// white space and dots ("Vault" when nothing is left).
std::string numbered_folder_name(std::string_view name, int n);

// The text for a failed rename: the other-disk refusal for a move across file systems, else
// "The folder could not be moved ({})." with the system's text.
std::string refuse_other_disk(const platform::RenameError& error);

// A normal component of the path starts with a dot.
bool has_hidden_component(const std::filesystem::path& path);

// `folder` is, or lies inside, an entry of `channel_folders` (each made canonical when it can be;
// the walk's sentinel is skipped).
bool inside_listed_channel_folder(const std::filesystem::path& folder,
                                  const std::vector<std::filesystem::path>& channel_folders);

// `folder` or one of the folders above it is a channel's folder on disk.
bool inside_channel_folder_on_disk(const std::filesystem::path& folder);

// The target's path rules, then the workspace-folder guard, then (with a non-empty list) the
// program's own folders.
std::optional<std::string> check_vault_move_target(const std::filesystem::path& target,
                                                   const core::AppConfig& settings,
                                                   const std::vector<std::filesystem::path>& own_folders,
                                                   const std::optional<std::filesystem::path>& vaults_root);

// `move_vault_folder_check` {path, newParent, vaultId, others?} -> {unchanged, reason}.
void move_vault_folder_check_command(core::Call call, core::Managed& app);
// `move_vault_folder` {path, newParent, vaultId, others?} -> {moved, path, reason, note}.
void move_vault_folder_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults

template <>
struct tavlen::json::Describe<tavlen::vaults::MoveCheck> {
  using T = tavlen::vaults::MoveCheck;
  static constexpr auto record = json::record<T>("MoveCheck",
      json::field("unchanged", &T::unchanged),
      json::field("reason", &T::reason));
};

template <>
struct tavlen::json::Describe<tavlen::vaults::FolderMove> {
  using T = tavlen::vaults::FolderMove;
  static constexpr auto record = json::record<T>("FolderMove",
      json::field("moved", &T::moved),
      json::field("path", &T::path),
      json::field("reason", &T::reason),
      json::field("note", &T::note));
};

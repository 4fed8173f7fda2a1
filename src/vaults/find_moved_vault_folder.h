// Finding where a channel's folder went after something outside the program moved or renamed it:
// one level deep in the old folder's parent, the vaults roots, the workspace folders and the
// parents of the folders the caller knows, the one folder whose identity record names the
// channel. Reads the disk and a copy of the settings; takes no lock of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/call.h"
#include "core/settings.h"

namespace tavlen::vaults {

struct MovedFolderQuery {
  std::filesystem::path old_path;
  std::string vault_id;
  std::optional<std::string> account_user_id;
  std::vector<std::filesystem::path> bound;   // known channel folders: their parents are searched too
  std::vector<std::filesystem::path> others;  // never the answer either
};

// The one real, not hidden folder directly in a searched place whose record names the channel
// (and, when the query has an account, no other account); none when no folder or several match.
std::optional<std::filesystem::path> find_moved_vault_folder(const core::AppConfig& settings,
                                                             const MovedFolderQuery& query);

// `find_moved_vault_folder` {oldPath, vaultId, accountUserId?, bound?, others?} -> path or null.
void find_moved_vault_folder_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults

// The commands on the recent channels and the last channel of the settings: listing the recent
// rows whose folders are still there (forgetting the ones that are surely gone), describing the
// last channel, forgetting it, and taking one folder off the list.
//
// Locks: `get_recent_vaults`, `clear_last_vault` and `remove_recent_vault` hold
// `config_write_lock` from their read of the settings to the end of the save (the first also
// while it looks at the folders); `get_last_vault` takes only the registry lock, to read one
// epoch, and looks at the disk after releasing it.
#pragma once

#include <vector>

#include "core/call.h"
#include "core/settings.h"

namespace tavlen::vaults {

// What the disk says of a recent row's folder.
enum class RecentRowState {
  there,    // a folder (links followed): answered and kept
  gone,     // something else, or nothing while its parent folder is there: dropped
  unknown,  // any other failure, or no parent folder to be seen: kept, not answered
};
RecentRowState recent_row_state(const std::filesystem::path& folder);

// The rows to answer, in stored order, from `config`'s rows (or, with none, the row that the last
// channel's folder gives, opened at 0); the dropped rows leave `config.recent_vaults`. True when a
// row was dropped, so the settings must be saved.
bool prune_recent_vaults(core::AppConfig& config, std::vector<records::RecentVault>& answer);

// `get_recent_vaults` {} -> [{path, name, openedAt}].
void get_recent_vaults_command(core::Call call, core::Managed& app);
// `get_last_vault` {} -> VaultOpened (no timing) of the last channel's folder, or null.
void get_last_vault_command(core::Call call, core::Managed& app);
// `clear_last_vault` {} -> null.
void clear_last_vault_command(core::Call call, core::Managed& app);
// `remove_recent_vault` {path} -> null; saves also when no row matched.
void remove_recent_vault_command(core::Call call, core::Managed& app);

// Removes every recent row whose path is `path` (exact text) and clears the last channel when it is
// that text, under the settings write lock; the save's text on failure.
std::expected<void, std::string> forget_recent_folder(core::SettingsStore& store, const std::string& path);

}  // namespace tavlen::vaults

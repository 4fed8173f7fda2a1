// Commands of the vault registry itself. `get_vault_epoch` takes the registry lock.
#pragma once

#include "core/call.h"

namespace tavlen::vaults {

// `get_vault_epoch` (no arguments) -> the foreground channel's epoch, else the epoch counter.
void get_vault_epoch_command(core::Call call, core::Managed& app);

// The channel's own files (`.context/config.json`, `types.json`, `start.json`) as text, and
// detaching or forgetting a channel folder's identity; each passes the vault guard.
void get_vault_config_command(core::Call call, core::Managed& app);
void set_vault_config_command(core::Call call, core::Managed& app);
void get_vault_types_command(core::Call call, core::Managed& app);
void set_vault_types_command(core::Call call, core::Managed& app);
void get_vault_start_command(core::Call call, core::Managed& app);
void set_vault_start_command(core::Call call, core::Managed& app);
void detach_vault_folder_command(core::Call call, core::Managed& app);
void forget_vault_identity_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults

// Commands of the vault registry itself. `get_vault_epoch` takes the registry lock.
#pragma once

#include "core/dispatcher.h"

namespace tavlen::vaults {

// `get_vault_epoch` (no arguments) -> the foreground channel's epoch, else the epoch counter.
void get_vault_epoch_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults

#include "vaults/command_rows.h"

#include <array>

#include "vaults/background_vaults.h"
#include "vaults/commands.h"
#include "vaults/looks_like_channel_folder.h"
#include "vaults/open_vault.h"
#include "vaults/session_gate.h"
#include "vaults/vault_stamp.h"

namespace tavlen::vaults {
namespace {

// Kept in name order.
constexpr std::array kRows{
    core::CommandRow{"close_background_vault", core::Run::spawned, &close_background_vault_command},
    core::CommandRow{"create_vault", core::Run::blocking, &create_vault_command},
    core::CommandRow{"detach_vault_folder", core::Run::spawned, &detach_vault_folder_command},
    core::CommandRow{"forget_vault_identity", core::Run::spawned, &forget_vault_identity_command},
    core::CommandRow{"get_vault_config", core::Run::spawned, &get_vault_config_command},
    core::CommandRow{"get_vault_epoch", core::Run::spawned, &get_vault_epoch_command},
    core::CommandRow{"get_vault_start", core::Run::spawned, &get_vault_start_command},
    core::CommandRow{"get_vault_types", core::Run::spawned, &get_vault_types_command},
    core::CommandRow{"is_vault", core::Run::spawned, &is_vault_command},
    core::CommandRow{"note_session", core::Run::spawned, &note_session_command},
    core::CommandRow{"open_background_vault", core::Run::blocking, &open_background_vault_command},
    core::CommandRow{"open_vault", core::Run::blocking, &open_vault_command},
    core::CommandRow{"open_vault_in_root", core::Run::blocking, &open_vault_in_root_command},
    core::CommandRow{"peek_vault_stamp", core::Run::spawned, &peek_vault_stamp_command},
    core::CommandRow{"pick_vault", core::Run::blocking, &pick_vault_command},
    core::CommandRow{"set_vault_config", core::Run::spawned, &set_vault_config_command},
    core::CommandRow{"set_vault_start", core::Run::spawned, &set_vault_start_command},
    core::CommandRow{"set_vault_types", core::Run::spawned, &set_vault_types_command},
};

}  // namespace

std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::vaults

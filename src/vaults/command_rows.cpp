/*
 * Ties the name of each vault command to the function that handles it and to the way it is run. A
 * row has three parts: the name as text, a `core::Run` value, and the address of a handler that
 * takes the call and the managed application state. The rows that create, open or pick something,
 * and the one that removes `current` links, run as `blocking`; the others are `spawned`. The table
 * is fixed at compile time and nothing here calls a handler: `command_rows` only lends the table
 * to whoever looks a command up.
 */
#include "vaults/command_rows.h"

#include <array>

#include "vaults/background_vaults.h"
#include "vaults/commands.h"
#include "vaults/current_links.h"
#include "vaults/delete_vault.h"
#include "vaults/find_moved_vault_folder.h"
#include "vaults/folder_checks.h"
#include "vaults/looks_like_channel_folder.h"
#include "vaults/move_vault_folder.h"
#include "vaults/open_vault.h"
#include "vaults/recent_vaults.h"
#include "vaults/rename_vault_folder.h"
#include "vaults/session_gate.h"
#include "vaults/vault_stamp.h"
#include "vaults/vaults_root_commands.h"

namespace tavlen::vaults {
namespace {

// Kept in name order.
constexpr std::array kRows{
    core::CommandRow{"bin_vault_context", core::Run::spawned, &bin_vault_context_command},
    core::CommandRow{"clear_last_vault", core::Run::spawned, &clear_last_vault_command},
    core::CommandRow{"close_background_vault", core::Run::spawned, &close_background_vault_command},
    core::CommandRow{"create_vault", core::Run::blocking, &create_vault_command},
    core::CommandRow{"delete_vault", core::Run::spawned, &delete_vault_command},
    core::CommandRow{"detach_vault_folder", core::Run::spawned, &detach_vault_folder_command},
    core::CommandRow{"discard_new_vault_folder", core::Run::spawned, &discard_new_vault_folder_command},
    core::CommandRow{"find_moved_vault_folder", core::Run::spawned, &find_moved_vault_folder_command},
    core::CommandRow{"folder_exists", core::Run::spawned, &folder_exists_command},
    core::CommandRow{"folder_holds_nothing", core::Run::spawned, &folder_holds_nothing_command},
    core::CommandRow{"folder_presence", core::Run::spawned, &folder_presence_command},
    core::CommandRow{"forget_vault_identity", core::Run::spawned, &forget_vault_identity_command},
    core::CommandRow{"get_last_vault", core::Run::spawned, &get_last_vault_command},
    core::CommandRow{"get_recent_vaults", core::Run::spawned, &get_recent_vaults_command},
    core::CommandRow{"get_vault_config", core::Run::spawned, &get_vault_config_command},
    core::CommandRow{"get_vault_epoch", core::Run::spawned, &get_vault_epoch_command},
    core::CommandRow{"get_vault_start", core::Run::spawned, &get_vault_start_command},
    core::CommandRow{"get_vault_types", core::Run::spawned, &get_vault_types_command},
    core::CommandRow{"get_vaults_root", core::Run::spawned, &get_vaults_root_command},
    core::CommandRow{"is_vault", core::Run::spawned, &is_vault_command},
    core::CommandRow{"list_vaults_root_dirs", core::Run::spawned, &list_vaults_root_dirs_command},
    core::CommandRow{"move_vault_folder", core::Run::spawned, &move_vault_folder_command},
    core::CommandRow{"move_vault_folder_check", core::Run::spawned, &move_vault_folder_check_command},
    core::CommandRow{"note_session", core::Run::spawned, &note_session_command},
    core::CommandRow{"open_background_vault", core::Run::blocking, &open_background_vault_command},
    core::CommandRow{"open_vault", core::Run::blocking, &open_vault_command},
    core::CommandRow{"open_vault_in_root", core::Run::blocking, &open_vault_in_root_command},
    core::CommandRow{"peek_vault_stamp", core::Run::spawned, &peek_vault_stamp_command},
    core::CommandRow{"peek_vaults_root", core::Run::spawned, &peek_vaults_root_command},
    core::CommandRow{"pick_vault", core::Run::blocking, &pick_vault_command},
    core::CommandRow{"pick_vaults_root", core::Run::blocking, &pick_vaults_root_command},
    core::CommandRow{"remove_current_links", core::Run::blocking, &remove_current_links_command},
    core::CommandRow{"remove_recent_vault", core::Run::spawned, &remove_recent_vault_command},
    core::CommandRow{"rename_vault_folder", core::Run::spawned, &rename_vault_folder_command},
    core::CommandRow{"set_vault_config", core::Run::spawned, &set_vault_config_command},
    core::CommandRow{"set_vault_start", core::Run::spawned, &set_vault_start_command},
    core::CommandRow{"set_vault_types", core::Run::spawned, &set_vault_types_command},
    core::CommandRow{"set_vaults_root", core::Run::spawned, &set_vaults_root_command},
    core::CommandRow{"vault_bin_refusal", core::Run::spawned, &vault_bin_refusal_command},
};

}  // namespace

// The span is a view into `kRows`, not a copy. `kRows` has static storage, so the view stays valid
// for the whole run, and being constant it can be read from several threads without a lock. The
// array's length is deduced from its rows, so a new command needs only its row and the header that
// declares its handler. Put the row in byte order of its name: `get_vault_types` comes before
// `get_vaults_root` because an underscore sorts before a small letter, and `move_vault_folder`
// comes before the longer `move_vault_folder_check`.
std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::vaults

/*
 * Ties the name of each workspace command to the function that handles it, in one constant table
 * that is handed out as a span. Every row asks for the same run mode, spawned, and every handler
 * takes the call and the managed app state and answers through the call's responder. The array's
 * size follows from its rows, so a new command needs only its header and a row at its place in the
 * order.
 */
#include "workspaces/command_rows.h"

#include <array>

#include "workspaces/add_local_channel.h"
#include "workspaces/create_local_workspace.h"
#include "workspaces/home_dir.h"
#include "workspaces/keep_ended_workspace.h"
#include "workspaces/local_workspace_marks.h"
#include "workspaces/local_workspaces.h"
#include "workspaces/rename_workspace_folder.h"
#include "workspaces/workspace_folder_commands.h"

namespace tavlen::workspaces {
namespace {

// Kept in name order.
constexpr std::array kRows{
    core::CommandRow{"add_local_channel", core::Run::spawned, &add_local_channel_command},
    core::CommandRow{"channel_kept_here", core::Run::spawned, &channel_kept_here_command},
    core::CommandRow{"clear_local_workspace_syncing", core::Run::spawned, &clear_local_workspace_syncing_command},
    core::CommandRow{"create_local_workspace", core::Run::spawned, &create_local_workspace_command},
    core::CommandRow{"get_workspace_folder", core::Run::spawned, &get_workspace_folder_command},
    core::CommandRow{"get_workspace_folder_name", core::Run::spawned, &get_workspace_folder_name_command},
    core::CommandRow{"home_dir", core::Run::spawned, &home_dir_command},
    core::CommandRow{"keep_ended_workspace", core::Run::spawned, &keep_ended_workspace_command},
    core::CommandRow{"list_local_workspaces", core::Run::spawned, &list_local_workspaces_command},
    core::CommandRow{"list_workspace_folders", core::Run::spawned, &list_workspace_folders_command},
    core::CommandRow{"mark_local_workspace_syncing", core::Run::spawned, &mark_local_workspace_syncing_command},
    core::CommandRow{"release_local_workspace", core::Run::spawned, &release_local_workspace_command},
    core::CommandRow{"rename_workspace_folder", core::Run::spawned, &rename_workspace_folder_command},
    core::CommandRow{"set_workspace_folder", core::Run::spawned, &set_workspace_folder_command},
};

}  // namespace

// The span points into a namespace-scope array, so it stays valid for the whole run and callers
// need not copy the rows.
std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::workspaces

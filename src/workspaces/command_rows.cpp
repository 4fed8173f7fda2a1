#include "workspaces/command_rows.h"

#include <array>

#include "workspaces/home_dir.h"
#include "workspaces/rename_workspace_folder.h"
#include "workspaces/workspace_folder_commands.h"

namespace tavlen::workspaces {
namespace {

// Kept in name order.
constexpr std::array kRows{
    core::CommandRow{"get_workspace_folder", core::Run::spawned, &get_workspace_folder_command},
    core::CommandRow{"get_workspace_folder_name", core::Run::spawned, &get_workspace_folder_name_command},
    core::CommandRow{"home_dir", core::Run::spawned, &home_dir_command},
    core::CommandRow{"list_workspace_folders", core::Run::spawned, &list_workspace_folders_command},
    core::CommandRow{"rename_workspace_folder", core::Run::spawned, &rename_workspace_folder_command},
    core::CommandRow{"set_workspace_folder", core::Run::spawned, &set_workspace_folder_command},
};

}  // namespace

std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::workspaces

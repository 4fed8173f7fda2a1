// The commands on the settings' workspace-folder records:
//   set_workspace_folder {key, path} -> null; holds `config_write_lock` from before the settings are
//     read until after they are saved; refusals and save failures reject the call unchanged;
//   list_workspace_folders -> [path...] in stored order;
//   get_workspace_folder {key} -> the recorded folder still usable, or null;
//   get_workspace_folder_name {key} -> the recorded `org_name` when the folder is usable and the
//     name is not blank, or null.
// The last three take no lock of their own (`read_app_config` copies the cache).
#pragma once

#include "core/call.h"

namespace tavlen::workspaces {

void set_workspace_folder_command(core::Call call, core::Managed& app);
void list_workspace_folders_command(core::Call call, core::Managed& app);
void get_workspace_folder_command(core::Call call, core::Managed& app);
void get_workspace_folder_name_command(core::Call call, core::Managed& app);

}  // namespace tavlen::workspaces

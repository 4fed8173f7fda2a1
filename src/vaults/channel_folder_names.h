// The channel folder's name rules live with the workspace folders, which need them too
// (workspaces/channel_folder_names.h); this subsystem names them as its own.
#pragma once

#include "workspaces/channel_folder_names.h"

namespace tavlen::vaults {

using workspaces::check_channel_folder_name;
using workspaces::check_channel_folder_path;
using workspaces::is_reserved_windows_name;

}  // namespace tavlen::vaults

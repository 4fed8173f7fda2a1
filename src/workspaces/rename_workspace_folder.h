// `rename_workspace_folder` {key, newName} -> FolderRename: renames a server workspace's folder in
// place so that it follows the workspace's name, only when the app named it, guarded by the rename
// journal (rename_journal.h) so that a run cut short anywhere is settled at the next load.
//
// Holds `config_write_lock` for the whole body; inside it `config_cache` (through read_app_config
// and save_app_config) and the registry lock (through the installed channel closer) are each taken
// briefly, never together.
#pragma once

#include <filesystem>

#include "core/call.h"

namespace tavlen::workspaces {

// What the rename needs from the channel registry, which lives above this subsystem: unregisters
// every registered channel whose folder is `folder` or lies inside it. Installed by the application
// at start-up, before any command runs.
using CloseChannelsInFolder = void (*)(core::Managed& app, const std::filesystem::path& folder);
void install_channel_closer(CloseChannelsInFolder close);

// A fault seam for the crash tests: called with N after step N of the rename's body has run.
// The shipped program installs none; a test program installs one that ends the process there.
using RenameStepSeam = void (*)(int step);
void install_rename_step_seam(RenameStepSeam seam);

void rename_workspace_folder_command(core::Call call, core::Managed& app);

}  // namespace tavlen::workspaces

// `keep_ended_workspace` {key, workspace, channels} -> {workspace: LocalWorkspace, left: [path...]}:
// keeps the folder of a server workspace that ended on this computer as a local workspace. It
// checks the folder (no link, no `.context` link, a folder, not another workspace's), sorts the
// named channels into those to keep (directly in the folder, their record naming this workspace)
// and those left, moves the folder from `workspace_folders` to `local_workspaces`, has
// write_kept_records (kept_records.h) write the records and the mark, and answers the folder as it
// then reads. When the records cannot all be written, the rewritten ones get their old bytes back
// and the settings their old lists.
//
// Holds `config_write_lock` from before the settings are read until the answer is made;
// `config_cache`, the registry lock and the record locks are each taken briefly inside it.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/call.h"
#include "core/settings.h"
#include "records/workspace_records.h"

namespace tavlen::workspaces {

// Saves a copy of `config` with these two lists.
std::expected<void, std::string> save_workspace_lists(core::SettingsStore& store, const core::AppConfig& config,
                                                      const std::vector<std::string>& local_workspaces,
                                                      const std::vector<records::WorkspaceFolderRecord>& folders);

void keep_ended_workspace_command(core::Call call, core::Managed& app);

}  // namespace tavlen::workspaces

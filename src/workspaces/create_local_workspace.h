// `create_local_workspace` {parent, name, channel} -> LocalWorkspace: makes a workspace kept on
// this computer only, in one call: a new folder W in `parent` (the typed name, or "name N" when
// taken), its mark `.context/workspace.json`, its first channel, and W's path at the end of the
// settings' `local_workspaces`. The settings are saved before the disk is touched; when a disk
// step fails they are saved back as they were, and what was made on disk stays.
//
// Holds `config_write_lock` for the whole body, roll-back included; `config_cache` is taken only
// inside read_app_config and save_app_config.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/call.h"
#include "core/settings.h"
#include "records/workspace_records.h"

namespace tavlen::workspaces {

// The disk steps: W (with missing folders above it), its mark {keptOnThisComputer, name}, then
// the first channel (add_local_channel.h). Answers the channel, or the failed step's message.
std::expected<records::LocalChannel, std::string> make_local_workspace_folder(const std::filesystem::path& folder,
                                                                            const std::string& workspace_name,
                                                                            std::string_view channel);

// Saves a copy of `config` whose `local_workspaces` is `list`.
std::expected<void, std::string> save_local_workspace_list(core::SettingsStore& store, const core::AppConfig& config,
                                                           const std::vector<records::LocalWorkspaceRecord>& list);

void create_local_workspace_command(core::Call call, core::Managed& app);

}  // namespace tavlen::workspaces

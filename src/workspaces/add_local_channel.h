// A channel of a local workspace: a subfolder of the workspace's folder whose `.context/config.json`
// is the kept-here record {"docs":{},"keptOnThisComputer":true}. `make_local_channel` makes one;
// `add_local_channel` {workspace, name} -> LocalChannel lets the page add one to any folder that
// reads as a local workspace (listed in the settings or not). No lock of the application state,
// no settings; the record is written under the channel folder's record lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/call.h"
#include "records/workspace_records.h"

namespace tavlen::workspaces {

// Makes the channel for the typed `name` in `workspace` (the name, or "name N" when taken) with its
// record. Failures: "invalid channel name", "a folder with that name already exists", "Couldn't
// create the folder {C}: {cause}", the record writer's text. A failure after the folder was made
// leaves it (and its `.context` when made) on disk without a record.
std::expected<records::LocalChannel, std::string> make_local_channel(const std::filesystem::path& workspace,
                                                                    std::string_view name);

void add_local_channel_command(core::Call call, core::Managed& app);

}  // namespace tavlen::workspaces

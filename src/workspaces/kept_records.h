// The writing of `keep_ended_workspace` once the channels to keep are chosen: each channel is
// closed, its `.context/config.json` becomes a kept channel's record ({broughtIn?, docs: {},
// keptOnThisComputer: true}, every other key dropped), and then the workspace's mark becomes
// {endedFrom, keptOnThisComputer, name, syncingTo?}. The old bytes of every record it rewrites go
// to the caller's roll-back list before the write, so a failure part-way can be undone.
//
// Runs under `config_write_lock` (the caller's). Each channel's record is read and written under
// that folder's record lock; the installed closer takes the registry lock, alone.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/call.h"
#include "records/workspace_records.h"

namespace tavlen::workspaces {

// What keeping needs from the channel registry, which lives above this subsystem: closes every
// registered channel, foreground or background, whose folder is `folder`. Installed by the
// application at start-up, before any command runs; without one nothing is closed.
using CloseChannelAtFolder = void (*)(core::Managed& app, const std::filesystem::path& folder);
void install_channel_unregister(CloseChannelAtFolder close);

// A rewritten record's file and the bytes it held before.
struct RollbackEntry {
  std::filesystem::path file;
  std::string bytes;
};

// Stops at the first failure: "Couldn't read the channel's record {file}: {cause}", or the
// record writer's text. Records rewritten before it stay rewritten; the mark is written last, and
// only when it differs from the mark on disk.
std::expected<void, std::string> write_kept_records(core::Managed& app, const std::vector<std::string>& channels,
                                                    const std::string& workspace, const records::WorkspaceKey& key,
                                                    std::vector<RollbackEntry>& rollback);

}  // namespace tavlen::workspaces

// The commands that keep a local workspace's mark once the workspace exists, and the kept-here
// question about one channel:
//   mark_local_workspace_syncing {workspace, server, orgId} -> null: the mark's `syncingTo`
//     becomes {server, orgId}, as passed; every other member of the mark is written back as it was;
//   clear_local_workspace_syncing {workspace} -> null: removes `syncingTo` (no write without one);
//   release_local_workspace {workspace} -> null: deletes the mark (and `.context` when that leaves
//     it empty) and drops every settings entry whose path is the text byte for byte;
//   channel_kept_here {path} -> bool: the channel's `config.json` is a kept-here record.
// The first two refuse "That folder is not a workspace kept on this computer." and hold the
// folder's record lock around their read-modify-write; `release_local_workspace` holds
// `config_write_lock` from the settings read to the save; `channel_kept_here` takes no lock.
#pragma once

#include "core/call.h"

namespace tavlen::workspaces {

void mark_local_workspace_syncing_command(core::Call call, core::Managed& app);
void clear_local_workspace_syncing_command(core::Call call, core::Managed& app);
void release_local_workspace_command(core::Call call, core::Managed& app);
void channel_kept_here_command(core::Call call, core::Managed& app);

}  // namespace tavlen::workspaces

// Local workspaces as the page is shown them: the folder's mark, its kept channels (sorted by name
// without regard to case), where it is being synced to, and the counts of its synced and unsettled
// channel folders. Reads the disk anew on every call; writes nothing; never fails; takes no lock
// (callers may hold `config_write_lock`).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/call.h"
#include "records/settings_records.h"
#include "records/workspace_records.h"

namespace tavlen::workspaces {

// The local workspace in `folder` (its path kept exactly as given), or none when its mark is no
// kept-here record or the folder cannot be listed.
std::optional<records::LocalWorkspace> read_local_workspace(const std::string& folder);

// `read_local_workspace` of each record in order, those that gave none left out; no deduplication.
std::vector<records::LocalWorkspace> read_local_workspaces(const std::vector<records::LocalWorkspaceRecord>& list);

// `list_local_workspaces` -> [LocalWorkspace...] of the settings' `local_workspaces`, in their
// order; no arguments, no refusal, no write lock (the settings are copied from the cache).
void list_local_workspaces_command(core::Call call, core::Managed& app);

}  // namespace tavlen::workspaces

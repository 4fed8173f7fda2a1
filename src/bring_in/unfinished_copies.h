// The sweep of the staging folders that folder copies cut off by a stop of the program left in the
// workspaces' folders (copy_folder_in.h), run once at the first load of the settings, before any
// copy of this run can start. A folder directly inside a workspace's folder is removed only when
// it has the staging name, holds the unfinished-copy marker with its exact text, and the process
// its name gives is no longer running (or is this one, which has copied nothing yet); everything
// else stays. Removal goes through the open workspace folder and never follows a link. Takes no
// lock; runs under the caller's.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/settings.h"

namespace tavlen::bring_in {

// Removes the marked staging folders of stopped copies in `folder`; answers how many went.
std::uint64_t sweep_unfinished_copies_in(const std::filesystem::path& folder);

// The same for every recorded workspace folder; what went is logged.
void sweep_unfinished_copies(const core::AppConfig& config);

}  // namespace tavlen::bring_in

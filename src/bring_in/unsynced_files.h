// The `unsynced_files` command: the files of a folder that will not sync, grouped by the reason,
// from the census walk without limits under the folder's registered file-type list. Reads only;
// the file-type registry's read lock and the text test's cache lock are taken inside the walk.
#pragma once

#include <filesystem>
#include <vector>

#include "core/call.h"
#include "records/bring_in_records.h"

namespace tavlen::bring_in {

// The groups, by count (largest first) then label; empty when the folder cannot be walked.
std::vector<records::FileGroup> list_unsynced_files(const std::filesystem::path& folder);

// unsynced_files {path} -> [FileGroup].
void unsynced_files_command(core::Call call, core::Managed& app);

}  // namespace tavlen::bring_in

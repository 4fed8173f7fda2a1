// A channel's former paths: the earlier paths of its notes as the sync server's registry lists
// them, kept in `note_former_paths` and read by link resolution, so that a link written to a
// note's old path reaches the note. The table is replaced whole by each listing; a listing equal
// to what is stored writes nothing.
//
// Locks: none of its own; the caller holds the channel's index lock.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "base/sqlite.h"
#include "core/call.h"

namespace tavlen::index {

// One note's id and its former paths, both compared byte for byte and never checked.
using FormerPaths = std::pair<std::string, std::vector<std::string>>;

// Makes the stored former paths exactly the set of (id, path) pairs in `listing`, then re-resolves
// the links of the notes whose former paths changed, in one transaction. True when the table
// changed, false when it already held that set. A failure rolls everything back.
std::expected<bool, base::Failure> replace_former_paths(base::Connection& db,
                                                        const std::vector<FormerPaths>& listing);

// The command `set_former_paths` {pairs, expectedEpoch?, vault?}: answers true or false as above.
void set_former_paths_command(core::Call call, core::Managed& app);

}  // namespace tavlen::index

// The command `search_notes` {query}: searches the foreground channel, with neither a `vault` nor
// an `expectedEpoch` (the guard is asked for the foreground channel without a pinned epoch), and
// answers a JSON array of {id, path, title, snippet}.
//
// Locks: the registry lock only inside the guard; then the channel's own lock from before the
// statement runs until its last row is read, released before the answer is written.
#pragma once

#include "core/call.h"

namespace tavlen::index {

void search_notes_command(core::Call call, core::Managed& app);

}  // namespace tavlen::index

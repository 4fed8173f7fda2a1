// The index's own command: `rebuild_index` runs the rebuild once for the foreground channel on the
// user's request and reports it with `index-ready` before it answers, whatever the outcome. It
// reads the whole index for damage first: a damaged file is set aside, reported with
// `index-set-aside`, and made again from the notes.
//
// Locks: the registry lock inside the guard and again, briefly, to read the epoch; then the
// channel's own lock around the rebuild alone, never with the registry lock.
#pragma once

#include "core/call.h"

namespace tavlen::index {

void rebuild_index_command(core::Call call, core::Managed& app);

}  // namespace tavlen::index

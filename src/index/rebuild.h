// The index rebuild: brings a channel's index in line with the channel's folder in one
// transaction. It walks the folder (ignored names left out, links not followed), writes a row for
// every folder, indexes every `.md` file that is new or whose modification time moved (on a
// current index a moved time is first tested by hash), removes the rows of notes and folders that
// are gone, re-resolves the links when notes changed, and marks the index as current
// (`user_version` 4). A sub-folder that cannot be read keeps its rows; a channel folder that
// cannot be read fails the rebuild. SQL failures are SQLite's own text, unchanged, and keep their
// kind, so that the background worker can retry a busy or locked database.
//
// The notes' reads and parses run on worker threads of the call, a bounded window ahead of the
// calling thread, which alone uses the connection and writes the rows in walk order.
//
// Takes no lock: the caller holds the channel's index lock for the whole call.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "index/index_db.h"
#include "vaults/index_connection.h"

namespace tavlen::index {

// The worker threads that read and parse notes while the calling thread writes them: one fewer
// than the cores this process may run on, at least one, at most eight.
unsigned default_parse_threads();

struct RebuildOptions {
  unsigned parse_threads = default_parse_threads();  // 0: every note read on the calling thread
  // When set, filled with the notes written and removed (left as it is when the rebuild fails).
  vaults::RebuiltNotes* notes = nullptr;
};

// On success sets `db.rebuilt`. A failure before the commit leaves the index as it was; a failure
// to set `user_version` after it keeps the committed rows and leaves `rebuilt` as it was.
std::expected<void, base::Failure> rebuild(IndexDb& db, const std::filesystem::path& folder);
std::expected<void, base::Failure> rebuild(IndexDb& db, const std::filesystem::path& folder,
                                           const RebuildOptions& options);

}  // namespace tavlen::index

// The document store's upkeep on the channel's index database: pruning the rows of documents that
// are no longer live notes (then VACUUM), the sync marker with its write generation, the note UI
// state (opaque JSON text of the page) and the per-document history sizes.
//
// Every function expects its caller to hold the channel's index lock for the whole call (a prune
// keeps it through its VACUUM); none takes a lock itself.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/index_db.h"

namespace tavlen::docstore {

struct PruneOutcome {
  std::int64_t docs_removed = 0;     // yjs_snapshot rows deleted
  std::int64_t updates_removed = 0;  // yjs_updates rows deleted
  std::int64_t docs_cleared = 0;     // documents that lost snapshot or update rows
  std::int64_t bytes_reclaimed = 0;
};

struct SyncMarker {
  std::optional<std::string> marker;
  std::int64_t gen = 0;
};

struct DocHistory {
  std::string doc_id;
  std::int64_t updates = 0;
  std::int64_t bytes = 0;
};

// Deletes the Yjs, replica and UI-state rows of every document not in `live`, in one transaction,
// then VACUUMs when snapshot or update rows went. An empty `live` is refused:
// "refusing to prune CRDT rows against an empty live set".
std::expected<PruneOutcome, std::string> prune_orphan_docs(index::IndexDb& db,
                                                           const std::vector<std::string>& live);

// page_count × page_size; 0 when either cannot be read.
std::int64_t database_file_size(index::IndexDb& db);

// The stored marker (none until the connection's first rebuild succeeded) and gen.
std::expected<SyncMarker, std::string> read_sync_marker(index::IndexDb& db);
// Stores `marker` only when `gen` is still the stored generation; answers whether it did.
std::expected<bool, std::string> store_sync_marker(index::IndexDb& db, std::string_view marker,
                                                   std::int64_t gen);

std::expected<std::optional<std::string>, std::string> read_note_ui_state(index::IndexDb& db,
                                                                          std::string_view doc_id);
std::expected<void, std::string> store_note_ui_state(index::IndexDb& db, std::string_view doc_id,
                                                     std::string_view state);

// Per document with updates or a snapshot: its update count and bytes (updates + snapshot).
std::expected<std::vector<DocHistory>, std::string> doc_history_sizes(index::IndexDb& db);

}  // namespace tavlen::docstore

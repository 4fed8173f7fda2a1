// The collaborative document store: each note's Yjs update log, snapshot, state vector and two-phase
// disk replica, kept in the channel's index database. Every byte string is opaque and stored and
// answered exactly; a document is named by an opaque `docId` text.
//
// Every function takes the channel's open index database and expects its caller to hold the
// channel's index lock for the whole call; none takes a lock itself. Failures are SQLite's own text
// for the failing statement; multi-statement operations roll back on a failure.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index/index_db.h"

namespace tavlen::docstore {

struct PendingReplica {
  std::string state;
  std::string hash;
};

// One document as loaded: updates in append order, then the snapshot and the replica, if any.
struct LoadedDocState {
  std::vector<std::string> updates;
  std::optional<std::string> snapshot;
  std::optional<std::string> replica_state;
  std::optional<PendingReplica> pending;
};

using StateVectorRows = std::vector<std::pair<std::string, std::string>>;  // (doc id, vector)

std::expected<void, std::string> append_update_row(index::IndexDb& db, std::string_view doc_id,
                                                   std::string_view update);
// Which parts of a document a load reads: all of it, only its history (snapshot and updates), or
// only its disk replica (the confirmed state and the pending pair).
enum class DocParts { all, history, replica };
std::expected<LoadedDocState, std::string> load_doc_state(index::IndexDb& db, std::string_view doc_id,
                                                          DocParts parts = DocParts::all);
// Saves the snapshot and state vector (seq + 1) and drops the document's update rows the snapshot
// holds: the oldest `update_rows` of them, or every one when none is given. Rows appended after the
// snapshot's document was read (an edit sent as the page went away) stay.
std::expected<void, std::string> store_snapshot(index::IndexDb& db, std::string_view doc_id,
                                                std::string_view snapshot,
                                                std::string_view state_vector,
                                                std::optional<std::uint64_t> update_rows = {});
// The confirmed replica; clears the pending pair.
std::expected<void, std::string> confirm_disk_replica(index::IndexDb& db, std::string_view doc_id,
                                                      std::string_view state);
// The pending pair, written with synchronous FULL (and fullfsync when `durable`); the connection's
// settings are put back to fullfsync OFF and synchronous NORMAL whatever happened.
std::expected<void, std::string> store_pending_replica(index::IndexDb& db, std::string_view doc_id,
                                                       std::string_view state,
                                                       std::string_view hash, bool durable);
// Upserts each vector in order, in one transaction; an empty list touches nothing.
std::expected<void, std::string> store_state_vectors(
    index::IndexDb& db, const std::vector<std::pair<std::string, std::string_view>>& entries);
std::expected<StateVectorRows, std::string> list_state_vector_rows(index::IndexDb& db);
// Drops the document's updates, snapshot and replica; its UI state stays.
std::expected<void, std::string> clear_doc_rows(index::IndexDb& db, std::string_view doc_id);

}  // namespace tavlen::docstore

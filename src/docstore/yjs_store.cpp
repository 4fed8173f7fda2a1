/*
 * Keeps a document in three tables: a log of updates, one snapshot row and one disk replica row.
 * Edits are appended to the log; saving a snapshot replaces the old one and deletes the log rows
 * it covers, and a load returns what remains of both. The replica moves in two steps: a pending
 * state and hash are stored beside the confirmed state, then a confirm overwrites that state and
 * clears the pair. State vectors share the snapshot's row, so such a row can exist before any
 * snapshot does.
 */
#include "docstore/yjs_store.h"

#include <algorithm>
#include <limits>

#include "base/clock.h"
#include "docstore/store_rows.h"

namespace tavlen::docstore {

using base::Connection;
using base::Query;
using base::Transaction;

// The insert leaves `id` to the database. Loading and trimming both order by that id and not by
// `created_at`, so a clock set back cannot reorder the log.
std::expected<void, std::string> append_update_row(index::IndexDb& db, std::string_view doc_id,
                                                   std::string_view update) {
  auto query = db.connection.prepare(
      "INSERT INTO yjs_updates (doc_id, \"update\", created_at) VALUES (?1, ?2, ?3)");
  if (!query) return std::unexpected(std::move(query.error()));
  query->bind(1, doc_id).bind_blob(2, as_blob(update))
      .bind(3, static_cast<std::int64_t>(base::unix_ms_now()));
  return query->run();
}

// A document with no rows is not an error: the result simply comes back empty. The reads are
// separate statements without a transaction, so the caller's lock is what keeps a snapshot save
// from falling between them.
std::expected<LoadedDocState, std::string> load_doc_state(index::IndexDb& db,
                                                          std::string_view doc_id, DocParts parts) {
  LoadedDocState loaded;
  base::Connection& c = db.connection;
  if (parts != DocParts::replica) {
    auto query = c.prepare("SELECT snapshot FROM yjs_snapshot WHERE doc_id = ?1");
    if (!query) return std::unexpected(std::move(query.error()));
    query->bind(1, doc_id);
    auto row = query->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // A row made by store_state_vectors holds a NULL snapshot, which must load as none and not as
    // an empty snapshot.
    if (*row) loaded.snapshot = column_blob(*query, 0);
  }
  if (parts != DocParts::replica) {
    auto query = c.prepare("SELECT \"update\" FROM yjs_updates WHERE doc_id = ?1 ORDER BY id ASC");
    if (!query) return std::unexpected(std::move(query.error()));
    query->bind(1, doc_id);
    for (;;) {
      auto row = query->step();
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) break;
      if (auto update = column_blob(*query, 0)) loaded.updates.push_back(std::move(*update));
    }
  }
  if (parts != DocParts::history) {
    auto query = c.prepare(
        "SELECT state, pending_state, pending_hash FROM yjs_disk_replica WHERE doc_id = ?1");
    if (!query) return std::unexpected(std::move(query.error()));
    query->bind(1, doc_id);
    auto row = query->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (*row) {
      loaded.replica_state = column_blob(*query, 0);
      auto pending_state = column_blob(*query, 1);
      // Both halves must be present, otherwise the pair is dropped. An empty hash still counts, as
      // only NULL means missing.
      if (pending_state && !query->is_null(2)) {
        loaded.pending = PendingReplica{std::move(*pending_state), query->column_text(2)};
      }
    }
  }
  return loaded;
}

// The new snapshot and the trimming of the log share one transaction. Apart, a failure between
// them could leave updates deleted that no stored snapshot holds, or kept beside a snapshot that
// already has them.
std::expected<void, std::string> store_snapshot(index::IndexDb& db, std::string_view doc_id,
                                                std::string_view snapshot,
                                                std::string_view state_vector,
                                                std::optional<std::uint64_t> update_rows) {
  base::Connection& c = db.connection;
  auto transaction = base::Transaction::begin(c);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  // A document's first snapshot gets seq 1, whether it has no row yet or one that
  // store_state_vectors made with seq 0. A stored seq of 4 becomes 5.
  std::int64_t next = 1;
  {
    auto query = c.prepare("SELECT seq FROM yjs_snapshot WHERE doc_id = ?1");
    if (!query) return std::unexpected(std::move(query.error()));
    query->bind(1, doc_id);
    auto row = query->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (*row) {
      auto seq = query->integer(0);
      if (!seq) return std::unexpected(std::move(seq.error()));
      next = *seq + 1;
    }
  }
  {
    auto query = c.prepare(
        "INSERT INTO yjs_snapshot (doc_id, snapshot, state_vector, seq) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(doc_id) DO UPDATE SET snapshot = excluded.snapshot, "
        "state_vector = excluded.state_vector, seq = excluded.seq");
    if (!query) return std::unexpected(std::move(query.error()));
    query->bind(1, doc_id).bind_blob(2, as_blob(snapshot)).bind_blob(3, as_blob(state_vector));
    query->bind(4, next);
    if (auto done = query->run(); !done) return done;
  }
  {
    // The subquery picks the oldest rows because a plain DELETE takes no LIMIT in a default SQLite
    // build. With ids 3, 7 and 9 and a count of 2, rows 3 and 7 go and 9 stays. A count of 0
    // deletes nothing, which differs from no count at all.
    auto query = c.prepare(
        update_rows ? "DELETE FROM yjs_updates WHERE id IN (SELECT id FROM yjs_updates "
                      "WHERE doc_id = ?1 ORDER BY id ASC LIMIT ?2)"
                    : "DELETE FROM yjs_updates WHERE doc_id = ?1");
    if (!query) return std::unexpected(std::move(query.error()));
    query->bind(1, doc_id);
    if (update_rows) {
      // SQLite binds signed 64-bit integers, so a larger count would turn negative in the cast.
      // The capped value still exceeds any real number of rows.
      constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      query->bind(2, static_cast<std::int64_t>(std::min(*update_rows, kMost)));
    }
    if (auto done = query->run(); !done) return done;
  }
  return transaction->commit();
}

// One statement sets the state and clears the pair, so neither is ever stored without the other.
// The state is taken as given and not compared with the pending one.
std::expected<void, std::string> confirm_disk_replica(index::IndexDb& db, std::string_view doc_id,
                                                      std::string_view state) {
  auto query = db.connection.prepare(
      "INSERT INTO yjs_disk_replica (doc_id, state, pending_state, pending_hash, updated_at) "
      "VALUES (?1, ?2, NULL, NULL, ?3) ON CONFLICT(doc_id) DO UPDATE SET state = excluded.state, "
      "pending_state = NULL, pending_hash = NULL, updated_at = excluded.updated_at");
  if (!query) return std::unexpected(std::move(query.error()));
  query->bind(1, doc_id).bind_blob(2, as_blob(state))
      .bind(3, static_cast<std::int64_t>(base::unix_ms_now()));
  return query->run();
}

// The confirmed state is left alone: a new row gets NULL there, and the conflict branch does not
// name that column. Call this outside a transaction, because SQLite does not change `synchronous`
// inside one.
std::expected<void, std::string> store_pending_replica(index::IndexDb& db, std::string_view doc_id,
                                                       std::string_view state,
                                                       std::string_view hash, bool durable) {
  base::Connection& c = db.connection;
  if (auto full = c.exec("PRAGMA synchronous = FULL"); !full) return full;
  // From here on a failure is kept in `written` instead of returned, so that the resets below are
  // always reached.
  std::expected<void, std::string> written =
      c.exec(durable ? "PRAGMA fullfsync = ON" : "PRAGMA fullfsync = OFF");
  if (written) {
    auto query = c.prepare(
        "INSERT INTO yjs_disk_replica (doc_id, state, pending_state, pending_hash, updated_at) "
        "VALUES (?1, NULL, ?2, ?3, ?4) ON CONFLICT(doc_id) DO UPDATE SET "
        "pending_state = excluded.pending_state, pending_hash = excluded.pending_hash, "
        "updated_at = excluded.updated_at");
    if (!query) {
      written = std::unexpected(std::move(query.error()));
    } else {
      query->bind(1, doc_id).bind_blob(2, as_blob(state)).bind(3, hash)
          .bind(4, static_cast<std::int64_t>(base::unix_ms_now()));
      written = query->run();
    }
  }
  // Both resets run before either result is looked at. A failed write is reported ahead of a
  // failed reset, being the error the caller needs first.
  auto fsync_off = c.exec("PRAGMA fullfsync = OFF");
  auto normal = c.exec("PRAGMA synchronous = NORMAL");
  if (!written) return written;
  if (!fsync_off) return fsync_off;
  return normal;
}

std::expected<void, std::string> store_state_vectors(
    index::IndexDb& db, const std::vector<std::pair<std::string, std::string_view>>& entries) {
  if (entries.empty()) return {};
  base::Connection& c = db.connection;
  auto transaction = base::Transaction::begin(c);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  for (const auto& [doc_id, vector] : entries) {
    // On conflict only the vector changes, so an existing snapshot and its seq survive. A document
    // listed twice ends up with its last vector.
    auto query = c.prepare(
        "INSERT INTO yjs_snapshot (doc_id, snapshot, state_vector, seq) VALUES (?1, NULL, ?2, 0) "
        "ON CONFLICT(doc_id) DO UPDATE SET state_vector = excluded.state_vector");
    if (!query) return std::unexpected(std::move(query.error()));
    query->bind(1, doc_id).bind_blob(2, as_blob(vector));
    if (auto done = query->run(); !done) return done;
  }
  return transaction->commit();
}

// The query has no ORDER BY, so callers cannot rely on the order of the rows.
std::expected<StateVectorRows, std::string> list_state_vector_rows(index::IndexDb& db) {
  auto query = db.connection.prepare(
      "SELECT doc_id, state_vector FROM yjs_snapshot WHERE state_vector IS NOT NULL");
  if (!query) return std::unexpected(std::move(query.error()));
  StateVectorRows rows;
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    // SQLite can allow NULL in a text key, and a row without an id could not be addressed, so it
    // is skipped.
    if (query->is_null(0)) continue;
    auto doc_id = query->text(0);
    if (!doc_id) return std::unexpected(std::move(doc_id.error()));
    rows.emplace_back(std::move(*doc_id), column_blob(*query, 1).value_or(std::string()));
  }
  return rows;
}

// Deleting from a table with no matching row succeeds, so clearing an unknown document is fine. As
// the seq goes with the snapshot row, the next snapshot starts again at 1.
std::expected<void, std::string> clear_doc_rows(index::IndexDb& db, std::string_view doc_id) {
  base::Connection& c = db.connection;
  auto transaction = base::Transaction::begin(c);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  for (const char* sql : {"DELETE FROM yjs_updates WHERE doc_id = ?1",
                          "DELETE FROM yjs_snapshot WHERE doc_id = ?1",
                          "DELETE FROM yjs_disk_replica WHERE doc_id = ?1"}) {
    auto query = c.prepare(sql);
    if (!query) return std::unexpected(std::move(query.error()));
    query->bind(1, doc_id);
    if (auto done = query->run(); !done) return done;
  }
  return transaction->commit();
}

}  // namespace tavlen::docstore

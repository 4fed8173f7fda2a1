/*
 * Runs the SQL for pruning documents, the sync marker, note UI state and history sizes on one
 * SQLite connection. A failing step ends its function with the error text, except for reads
 * through `single_integer`, whose callers fall back to 0. Pruning is the long path: it measures,
 * deletes and commits in one transaction and only then compacts the file. The marker functions
 * work as a pair, with the `gen` from a read guarding the later store.
 */
#include "docstore/doc_upkeep.h"

#include <sqlite3.h>

#include "base/clock.h"
#include "docstore/yjs_store.h"

namespace tavlen::docstore {

using base::Connection;
using base::Transaction;

namespace {

// One integer from a one-column query; none on any failure.
std::optional<std::int64_t> single_integer(base::Connection& c, const char* sql) {
  auto query = c.prepare(sql);
  if (!query) return std::nullopt;
  auto row = query->step();
  // A missing row and an SQL NULL give none as well, so callers cannot tell them from an error.
  if (!row || !*row || query->is_null(0)) return std::nullopt;
  return query->column_int(0);
}

// Runs `sql` and answers how many rows it changed.
std::expected<std::int64_t, std::string> run_counted(base::Connection& c, const char* sql) {
  auto query = c.prepare(sql);
  if (!query) return std::unexpected(std::move(query.error()));
  if (auto done = query->run(); !done) return std::unexpected(std::move(done.error()));
  // SQLite keeps this count per connection and for the latest change only, so it is read before
  // another statement can run.
  return static_cast<std::int64_t>(sqlite3_changes64(c.handle()));
}

}  // namespace

// For example, 250 pages of 4096 bytes give 1,024,000. Free pages still count, so deleting rows
// alone does not lower the result; a VACUUM does.
std::int64_t database_file_size(index::IndexDb& db) {
  auto pages = single_integer(db.connection, "PRAGMA page_count");
  auto page_size = single_integer(db.connection, "PRAGMA page_size");
  if (!pages || !page_size) return 0;
  return *pages * *page_size;
}

std::expected<PruneOutcome, std::string> prune_orphan_docs(index::IndexDb& db,
                                                           const std::vector<std::string>& live) {
  // Against an empty set the `NOT IN` tests below would match every document and wipe the store,
  // so this is refused before anything is touched.
  if (live.empty()) {
    return std::unexpected(std::string("refusing to prune CRDT rows against an empty live set"));
  }
  base::Connection& c = db.connection;
  PruneOutcome outcome;
  std::int64_t orphan_bytes = 0;
  {
    // The enclosing block ends before the VACUUM further down, because SQLite refuses to VACUUM
    // inside an open transaction.
    auto transaction = base::Transaction::begin(c);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    // The temp table belongs to this connection and may outlast a prune that stopped early.
    // Emptying it matters: ids left from an earlier list would shield documents that are orphans
    // now. Keeping the ids in a table lets all the statements share one subquery, however long the
    // list is.
    auto made = c.exec(
        "CREATE TEMP TABLE IF NOT EXISTS _live_docs (doc_id TEXT PRIMARY KEY); DELETE FROM _live_docs;");
    if (!made) return std::unexpected(std::move(made.error()));
    for (const auto& id : live) {
      // An id given twice in `live` hits the primary key and is ignored instead of failing the
      // prune.
      auto query = c.prepare("INSERT OR IGNORE INTO _live_docs (doc_id) VALUES (?1)");
      if (!query) return std::unexpected(std::move(query.error()));
      query->bind(1, id);
      if (auto done = query->run(); !done) return std::unexpected(std::move(done.error()));
    }
    // Measured before the deletes, while the rows still exist. A sum that cannot be read counts as
    // 0 and does not stop the prune.
    orphan_bytes =
        single_integer(c,
                       "SELECT COALESCE(SUM(length(snapshot)), 0) FROM yjs_snapshot "
                       "WHERE doc_id NOT IN (SELECT doc_id FROM _live_docs)")
            .value_or(0) +
        single_integer(c,
                       "SELECT COALESCE(SUM(length(\"update\")), 0) FROM yjs_updates "
                       "WHERE doc_id NOT IN (SELECT doc_id FROM _live_docs)")
            .value_or(0);
    // A document may hold updates and no snapshot yet, so the snapshot count alone says
    // "nothing" of history that did go.
    outcome.docs_cleared =
        single_integer(c,
                       "SELECT count(*) FROM (SELECT doc_id FROM yjs_snapshot "
                       "WHERE doc_id NOT IN (SELECT doc_id FROM _live_docs) UNION "
                       "SELECT doc_id FROM yjs_updates WHERE doc_id NOT IN (SELECT doc_id FROM _live_docs))")
            .value_or(0);
    // A row whose `doc_id` is NULL makes the `NOT IN` test NULL rather than true, so it is neither
    // counted nor deleted.
    auto docs = run_counted(
        c, "DELETE FROM yjs_snapshot WHERE doc_id NOT IN (SELECT doc_id FROM _live_docs)");
    if (!docs) return std::unexpected(std::move(docs.error()));
    auto updates = run_counted(
        c, "DELETE FROM yjs_updates WHERE doc_id NOT IN (SELECT doc_id FROM _live_docs)");
    if (!updates) return std::unexpected(std::move(updates.error()));
    // Rows deleted here enter no count, so a prune that finds only these reports nothing removed
    // and skips the VACUUM.
    for (const char* sql :
         {"DELETE FROM yjs_disk_replica WHERE doc_id NOT IN (SELECT doc_id FROM _live_docs)",
          "DELETE FROM note_ui_state WHERE doc_id NOT IN (SELECT doc_id FROM _live_docs)"}) {
      if (auto done = run_counted(c, sql); !done) return std::unexpected(std::move(done.error()));
    }
    if (auto dropped = c.exec("DROP TABLE IF EXISTS _live_docs;"); !dropped) {
      return std::unexpected(std::move(dropped.error()));
    }
    if (auto committed = transaction->commit(); !committed) {
      return std::unexpected(std::move(committed.error()));
    }
    outcome.docs_removed = *docs;
    outcome.updates_removed = *updates;
  }
  if (outcome.docs_removed > 0 || outcome.updates_removed > 0) {
    // The deletes are already committed at this point, so an error from the VACUUM does not mean
    // that the rows are still there.
    std::int64_t before = database_file_size(db);
    if (auto vacuumed = c.exec("VACUUM;"); !vacuumed) return std::unexpected(std::move(vacuumed.error()));
    std::int64_t after = database_file_size(db);
    // From 1,024,000 bytes down to 819,200 this gives 204,800. A file that did not shrink gives 0,
    // never a negative number.
    outcome.bytes_reclaimed = before > after ? before - after : 0;
  } else {
    outcome.bytes_reclaimed = orphan_bytes;
  }
  return outcome;
}

std::expected<SyncMarker, std::string> read_sync_marker(index::IndexDb& db) {
  auto query = db.connection.prepare("SELECT marker, gen FROM sync_marker WHERE id = 1");
  if (!query) return std::unexpected(std::move(query.error()));
  auto row = query->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // The marker's row with id 1 is expected to exist; its absence is an error, not an empty marker.
  if (!*row) return std::unexpected(std::string("Query returned no rows"));
  auto marker = query->optional_text(0);
  if (!marker) return std::unexpected(std::move(marker.error()));
  auto gen = query->integer(1);
  if (!gen) return std::unexpected(std::move(gen.error()));
  SyncMarker answer;
  // The generation goes out even while the marker is withheld, so the caller can still store a
  // fresh marker against it.
  if (db.rebuilt) answer.marker = std::move(*marker);
  answer.gen = *gen;
  return answer;
}

std::expected<bool, std::string> store_sync_marker(index::IndexDb& db, std::string_view marker,
                                                   std::int64_t gen) {
  // Test and write are one statement, so nothing can slip between them. If the caller read `gen` 7
  // and the row now holds 8, no row matches and the old marker stays.
  auto query = db.connection.prepare("UPDATE sync_marker SET marker = ?1 WHERE id = 1 AND gen = ?2");
  if (!query) return std::unexpected(std::move(query.error()));
  query->bind(1, marker).bind(2, gen);
  if (auto done = query->run(); !done) return std::unexpected(std::move(done.error()));
  // SQLite counts a matched row even when the new text equals the old one, so storing the same
  // marker again still answers true.
  return sqlite3_changes64(db.connection.handle()) == 1;
}

std::expected<std::optional<std::string>, std::string> read_note_ui_state(index::IndexDb& db,
                                                                          std::string_view doc_id) {
  auto query = db.connection.prepare("SELECT state FROM note_ui_state WHERE doc_id = ?1");
  if (!query) return std::unexpected(std::move(query.error()));
  query->bind(1, doc_id);
  auto row = query->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // No row and a NULL state both mean that nothing is stored, which is a normal answer and not an
  // error.
  if (!*row || query->is_null(0)) return std::optional<std::string>();
  return std::optional<std::string>(query->column_text(0));
}

std::expected<void, std::string> store_note_ui_state(index::IndexDb& db, std::string_view doc_id,
                                                     std::string_view state) {
  // Keeps one row per document: a second store overwrites the state and its time. `ON CONFLICT`
  // depends on `doc_id` being unique in this table.
  auto query = db.connection.prepare(
      "INSERT INTO note_ui_state (doc_id, state, updated_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(doc_id) DO UPDATE SET state = excluded.state, updated_at = excluded.updated_at");
  if (!query) return std::unexpected(std::move(query.error()));
  query->bind(1, doc_id).bind(2, state).bind(3, static_cast<std::int64_t>(base::unix_ms_now()));
  return query->run();
}

std::expected<std::vector<DocHistory>, std::string> doc_history_sizes(index::IndexDb& db) {
  // Each source is reduced to rows of the same shape and then added up per document. Three updates
  // of 100 bytes in total and a 400-byte snapshot arrive as (3, 100) and (0, 400) and come out as
  // 3 updates and 500 bytes. Snapshots add 0 to the update count, so a document with only a
  // snapshot is still listed.
  auto query = db.connection.prepare(
      "SELECT doc_id, SUM(updates), SUM(bytes) FROM ("
      "SELECT doc_id, COUNT(*) AS updates, COALESCE(SUM(length(\"update\")), 0) AS bytes "
      "FROM yjs_updates WHERE doc_id IS NOT NULL GROUP BY doc_id "
      "UNION ALL "
      "SELECT doc_id, 0 AS updates, length(snapshot) AS bytes FROM yjs_snapshot "
      "WHERE doc_id IS NOT NULL AND snapshot IS NOT NULL) GROUP BY doc_id");
  if (!query) return std::unexpected(std::move(query.error()));
  std::vector<DocHistory> sizes;
  for (;;) {
    auto row = query->step();
    // An error midway drops the rows gathered so far; the caller gets the whole list or none of
    // it.
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    if (query->is_null(0)) continue;
    auto id = query->text(0);
    if (!id) return std::unexpected(std::move(id.error()));
    auto updates = query->integer(1);
    if (!updates) return std::unexpected(std::move(updates.error()));
    auto bytes = query->integer(2);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    sizes.push_back(DocHistory{std::move(*id), *updates, *bytes});
  }
  return sizes;
}

}  // namespace tavlen::docstore

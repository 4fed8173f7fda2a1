/*
 * Gives a note's index rows a new id and repairs the links that reach it. rekey_note_rows does the
 * checks and updates inside a transaction it does not own; rebind_one_note and rebind_note_batch
 * open that transaction, call it per note, re-resolve links when something moved, and commit last.
 * A return before the commit drops the transaction, which undoes the work. The two commands run
 * these on the channel's index and answer JSON.
 */
#include "index/note_rebinding.h"

#include <optional>

#include "core/args.h"
#include "index/batch.h"
#include "index/index_db.h"
#include "index/reresolve.h"
#include "vaults/channel_call.h"

namespace tavlen::index {

namespace {

// The statement must take the new id as ?1 and the old one as ?2. Matching no row is a success, as
// for a note without tags or links.
std::expected<void, base::Failure> move_rows(base::Connection& db, const char* sql,
                                             const std::string& new_id, const std::string& old_id) {
  auto update = db.prepare(sql);
  if (!update) return std::unexpected(update.error());
  return update->bind(1, new_id).bind(2, old_id).run();
}

// Rekeying changes only the source side of link rows, so links that point at a moved note keep its
// old id as target until this pass has run.
std::expected<void, base::Failure> reresolve_all(base::Connection& db) {
  return reresolve_links(db, std::nullopt);
}


}  // namespace

std::expected<RekeyOutcome, base::Failure> rekey_note_rows(base::Connection& db,
                                                           const std::string& path,
                                                           const std::string& new_id) {
  auto old_id = note_id_for_path(db, path);
  if (!old_id) return std::unexpected(old_id.error());
  // A failed lookup was returned above; an empty optional here means that no note has this path.
  if (!*old_id) return RekeyOutcome::NoRow;
  // Must come before the taken check, which would otherwise find this note's own row and answer
  // IdTaken.
  if (**old_id == new_id) return RekeyOutcome::AlreadyCorrect;
  {
    auto taken = db.prepare("SELECT path FROM notes WHERE id = ?1");
    if (!taken) return std::unexpected(taken.error());
    auto row = taken->bind(1, new_id).step();
    if (!row) return std::unexpected(row.error());
    if (*row) return RekeyOutcome::IdTaken;
  }
  // A failure part way leaves the earlier tables already updated, so the caller must roll back and
  // not commit.
  for (const char* sql : {"UPDATE notes SET id = ?1 WHERE id = ?2",
                          "UPDATE note_tags SET note_id = ?1 WHERE note_id = ?2",
                          "UPDATE links SET src_note_id = ?1 WHERE src_note_id = ?2",
                          "UPDATE links_across SET src_note_id = ?1 WHERE src_note_id = ?2"}) {
    if (auto done = move_rows(db, sql, new_id, **old_id); !done) return std::unexpected(done.error());
  }
  return RekeyOutcome::Rekeyed;
}

std::expected<bool, base::Failure> rebind_one_note(base::Connection& db, const std::string& path,
                                                   const std::string& new_id) {
  auto transaction = base::Transaction::begin(db);
  if (!transaction) return std::unexpected(transaction.error());
  auto outcome = rekey_note_rows(db, path, new_id);
  if (!outcome) return std::unexpected(outcome.error());
  // NoRow and IdTaken wrote nothing, so there are no links to repair; the transaction then commits
  // empty and the answer is false.
  if (*outcome == RekeyOutcome::Rekeyed) {
    if (auto done = reresolve_all(db); !done) return std::unexpected(done.error());
  }
  if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  return *outcome == RekeyOutcome::Rekeyed || *outcome == RekeyOutcome::AlreadyCorrect;
}

std::expected<RebindCounts, base::Failure> rebind_note_batch(base::Connection& db,
                                                             const std::vector<RebindPair>& pairs) {
  auto transaction = base::Transaction::begin(db);
  if (!transaction) return std::unexpected(transaction.error());
  RebindCounts counts;
  // Each pair sees the effect of those before it. With a.md holding id A and b.md holding B, the
  // list (a.md, B), (b.md, C) ends as IdTaken then Rekeyed, while the reverse order rekeys both.
  for (const auto& [path, new_id] : pairs) {
    auto outcome = rekey_note_rows(db, path, new_id);
    // Only database failures stop the list; a missing note or a taken id is counted and the next
    // pair goes on.
    if (!outcome) return std::unexpected(outcome.error());
    switch (*outcome) {
      case RekeyOutcome::NoRow: ++counts.no_row; break;
      case RekeyOutcome::AlreadyCorrect: ++counts.already_correct; break;
      case RekeyOutcome::IdTaken: ++counts.id_taken; break;
      case RekeyOutcome::Rekeyed: ++counts.rekeyed; break;
    }
  }
  // One pass after the last pair serves the whole batch, and it has to run before the commit so
  // that ids and link targets change together.
  if (counts.rekeyed > 0) {
    if (auto done = reresolve_all(db); !done) return std::unexpected(done.error());
  }
  if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  return counts;
}

std::string rebind_counts_json(const RebindCounts& counts) {
  return "{\"rekeyed\":" + std::to_string(counts.rekeyed) +
         ",\"alreadyCorrect\":" + std::to_string(counts.already_correct) +
         ",\"idTaken\":" + std::to_string(counts.id_taken) +
         ",\"noRow\":" + std::to_string(counts.no_row) + "}";
}

void rebind_note_id_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  auto doc_id = core::arg<std::string>(call, "docId");
  if (!doc_id) return call.responder.error(std::move(doc_id.error()));
  vaults::answer_on_channel<IndexDb>(
      std::move(call), app, vaults::PinArgs::epoch_and_vault, kIndexNotOpen,
      [path = std::move(*path), doc_id = std::move(*doc_id)](
          const std::filesystem::path&, IndexDb& db) -> std::expected<bool, std::string> {
        auto bound = rebind_one_note(db.connection, path, doc_id);
        // Only the failure's text goes into the answer.
        if (!bound) return std::unexpected(bound.error().text);
        return *bound;
      },
      [](bool bound) { return std::string(bound ? "true" : "false"); });
}

void rebind_note_ids_command(core::Call call, core::Managed& app) {
  auto pairs = core::arg<std::vector<RebindPair>>(call, "pairs");
  if (!pairs) return call.responder.error(std::move(pairs.error()));
  vaults::answer_on_channel<IndexDb>(
      std::move(call), app, vaults::PinArgs::epoch_and_vault, kIndexNotOpen,
      [pairs = std::move(*pairs)](const std::filesystem::path&,
                                  IndexDb& db) -> std::expected<RebindCounts, std::string> {
        auto counts = rebind_note_batch(db.connection, pairs);
        if (!counts) return std::unexpected(counts.error().text);
        return *counts;
      },
      [](const RebindCounts& counts) { return rebind_counts_json(counts); });
}

}  // namespace tavlen::index

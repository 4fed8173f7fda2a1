/*
 * Compares a listing with the stored table as two sets of (id, path) pairs, and on a difference
 * rewrites the table and re-resolves links for the notes concerned. Comparison, rewrite and link
 * resolution share one transaction, so links never stand resolved against a table that was not
 * kept. The command runs this on the channel's open index and passes on the failure's text or the
 * boolean.
 */
#include "index/former_paths.h"

#include <set>

#include "core/args.h"
#include "index/index_db.h"
#include "index/reresolve.h"
#include "vaults/channel_call.h"

namespace tavlen::index {

namespace {

using Pair = std::pair<std::string, std::string>;

std::expected<std::set<Pair>, base::Failure> stored_pairs(base::Connection& db) {
  std::set<Pair> stored;
  auto query = db.prepare("SELECT note_id, rel_path FROM note_former_paths");
  if (!query) return std::unexpected(query.error());
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return stored;
    auto id = query->text(0);
    if (!id) return std::unexpected(id.error());
    auto path = query->text(1);
    if (!path) return std::unexpected(path.error());
    stored.emplace(std::move(*id), std::move(*path));
  }
}

}  // namespace

std::expected<bool, base::Failure> replace_former_paths(base::Connection& db,
                                                        const std::vector<FormerPaths>& listing) {
  // As a set, the listing loses repeated pairs and its order, so neither makes it differ from what
  // is stored. A note with an empty path list adds no pair, which removes the paths it had.
  std::set<Pair> wanted;
  for (const auto& [id, paths] : listing) {
    for (const std::string& path : paths) wanted.emplace(id, path);
  }

  auto transaction = base::Transaction::begin(db);
  if (!transaction) return std::unexpected(transaction.error());
  auto stored = stored_pairs(db);
  if (!stored) return std::unexpected(stored.error());
  // Leaves without a commit, as nothing has been written yet.
  if (*stored == wanted) return false;

  // Ids from both differences are needed. If "x.md" moves from note a to note b, the first loop
  // adds a, which lost the pair, and the second adds b, which gained it; notes with the same pairs
  // as before are left out.
  std::set<std::string> changed;
  for (const Pair& pair : *stored) {
    if (!wanted.contains(pair)) changed.insert(pair.first);
  }
  for (const Pair& pair : wanted) {
    if (!stored->contains(pair)) changed.insert(pair.first);
  }

  if (auto done = db.exec("DELETE FROM note_former_paths"); !done) return std::unexpected(done.error());
  for (const auto& [id, path] : wanted) {
    auto insert =
        db.prepare("INSERT OR IGNORE INTO note_former_paths (note_id, rel_path) VALUES (?1, ?2)");
    if (!insert) return std::unexpected(insert.error());
    if (auto done = insert->bind(1, id).bind(2, path).run(); !done) return std::unexpected(done.error());
  }
  // Must follow the inserts, since resolution reads the new rows, and precede the commit, so that
  // a failure here gives up the table's change too.
  auto reresolved =
      reresolve_links(db, std::vector<std::string>(changed.begin(), changed.end()));
  if (!reresolved) return std::unexpected(reresolved.error());
  if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  return true;
}

void set_former_paths_command(core::Call call, core::Managed& app) {
  auto pairs = core::arg<std::vector<FormerPaths>>(call, "pairs");
  if (!pairs) return call.responder.error(std::move(pairs.error()));
  vaults::answer_on_channel<IndexDb>(
      std::move(call), app, vaults::PinArgs::epoch_and_vault, kIndexNotOpen,
      [pairs = std::move(*pairs)](const std::filesystem::path&, IndexDb& db) -> std::expected<bool, std::string> {
        auto changed = replace_former_paths(db.connection, pairs);
        if (!changed) return std::unexpected(changed.error().text);
        return *changed;
      },
      [](bool changed) { return std::string(changed ? "true" : "false"); });
}

}  // namespace tavlen::index

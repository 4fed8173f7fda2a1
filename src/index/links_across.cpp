/*
 * Keeps the table of links that lead from one channel's notes to notes in other channels, and
 * answers which notes link to a given one. Each channel's database holds only its outgoing links,
 * so resolve_links_across rebuilds the table for one source channel. The command goes the other
 * way: it asks the databases of the account's other open channels for rows that point at the
 * requested note, and replies with one JSON array.
 */
#include "index/links_across.h"

#include <optional>
#include <unordered_map>
#include <utility>

#include "core/args.h"
#include "index/match_links_across.h"
#include "json/writer.h"
#include "vaults/channel_call.h"
#include "vaults/vault_state.h"

namespace tavlen::index {

namespace {

constexpr const char* kLinksWithTargetSql =
    "SELECT src_note_id, dst_path_raw, link_text FROM links WHERE dst_path_raw IS NOT NULL AND "
    "dst_path_raw <> ''";
constexpr const char* kInsertSql =
    "INSERT INTO links_across (src_note_id, dst_vault_id, dst_note_id, link_text) VALUES (?1, ?2, "
    "?3, ?4)";
// The join is made inside the linking channel's database, so a row whose source note is no longer
// in `notes` drops out. The order by title holds within one channel only.
constexpr const char* kBacklinksIntoSql =
    "SELECT n.id, n.path, n.title, l.link_text\n"
    "             FROM links_across l\n"
    "             JOIN notes n ON n.id = l.src_note_id\n"
    "             WHERE l.dst_vault_id = ?1 AND l.dst_note_id = ?2\n"
    "             ORDER BY n.title";

std::expected<std::vector<LinkAcrossRow>, std::string> read_links_with_target(base::Connection& db) {
  auto query = db.prepare(kLinksWithTargetSql);
  if (!query) return std::unexpected(std::move(query.error().text));
  return collect_rows(*query, map_link_across_row);
}

}  // namespace

// Rebuilds the whole table and returns the number of rows written, which leaves out links without
// a match.
std::expected<std::uint64_t, std::string> resolve_links_across(base::Connection& db,
                                                               workspaces::ChannelEstate& estate,
                                                               std::string_view account_id,
                                                               std::string_view channel_id) {
  // The delete and the inserts belong to one transaction, committed only after the last insert, so
  // the old rows and their replacements change together.
  auto transaction = base::Transaction::begin(db);
  if (!transaction) return std::unexpected(std::move(transaction.error().text));
  auto links = read_links_with_target(db);
  if (!links) return std::unexpected(std::move(links.error()));
  if (auto cleared = db.exec("DELETE FROM links_across"); !cleared) {
    return std::unexpected(std::move(cleared.error().text));
  }

  // Answers by raw target text. Account and channel are fixed for the call, so a target used in
  // many notes is matched once; a stored nullopt remembers a miss as well.
  std::unordered_map<std::string, std::optional<LinkAcross>> answered;
  std::uint64_t written = 0;
  for (const LinkAcrossRow& link : *links) {
    auto known = answered.find(link.target);
    if (known == answered.end()) {
      known = answered.emplace(link.target,
                               match_links_across(estate, account_id, channel_id, link.target))
                  .first;
    }
    if (!known->second) continue;
    auto insert = db.prepare(kInsertSql);
    if (!insert) return std::unexpected(std::move(insert.error().text));
    insert->bind(1, link.src_note_id)
        .bind(2, known->second->channel_id)
        .bind(3, known->second->note_id)
        .bind(4, link.link_text);
    if (auto ran = insert->run(); !ran) return std::unexpected(std::move(ran.error().text));
    ++written;
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(std::move(committed.error().text));
  }
  return written;
}

std::expected<void, std::string> clear_links_across(base::Connection& db) {
  auto cleared = db.exec("DELETE FROM links_across");
  if (!cleared) return std::unexpected(std::move(cleared.error().text));
  return {};
}

// `db` belongs to the channel that contains the links, while `channel_id` and `note_id` name the
// note they point at.
std::expected<std::vector<BacklinkRow>, std::string> backlinks_into(base::Connection& db,
                                                                   std::string_view channel_id,
                                                                   std::string_view note_id) {
  auto query = db.prepare(kBacklinksIntoSql);
  if (!query) return std::unexpected(std::move(query.error().text));
  query->bind(1, channel_id).bind(2, note_id);
  return collect_rows(*query, map_backlink_row);
}

void backlinks_across_command(core::Call call, core::Managed& app) {
  auto account_id = core::arg<std::string>(call, "accountId");
  if (!account_id) return call.responder.error(std::move(account_id.error()));
  auto vault_id = core::arg<std::string>(call, "vaultId");
  if (!vault_id) return call.responder.error(std::move(vault_id.error()));
  auto note_id = core::arg<std::string>(call, "noteId");
  if (!note_id) return call.responder.error(std::move(note_id.error()));

  json::Writer w;
  w.begin_array();
  {
    auto estate = workspaces::estate_state(app).estate.lock();
    // A channel not listed for this account gives an empty array, not an error. The estate stays
    // locked while its channels are walked.
    if (workspaces::find_listed_channel(*estate, *account_id, *vault_id)) {
      for (const workspaces::ChannelPair& pair :
           workspaces::list_account_channels(*estate, *account_id)) {
        // The requested channel's own database is not asked; only links from other channels are
        // wanted.
        if (pair.channel_id == *vault_id) continue;
        std::optional<vaults::VaultServices> services;
        {
          // This block releases the registry before the channel database is locked, so the two
          // locks are not held together.
          auto registry = vaults::vault_state(app).vault_registry.lock();
          services = vaults::find_open_vault(*registry, pair.folder);
        }
        // Channels that are not open add nothing, so the answer depends on which ones are open at
        // the time.
        if (!services) continue;
        // The lambda limits the database lock to the query; it is released before the rows are
        // written out. A database that cannot be held counts as having no rows.
        auto rows = [&]() -> std::expected<std::vector<BacklinkRow>, std::string> {
          auto held = vaults::lock_channel_database<base::Connection>(*services);
          if (!held) return std::vector<BacklinkRow>{};
          return backlinks_into(held->db(), *vault_id, *note_id);
        }();
        // One failed query discards the rows gathered so far and answers the whole call with the
        // error.
        if (!rows) return call.responder.error(std::move(rows.error()));
        for (const BacklinkRow& row : *rows) {
          w.begin_object();
          // Here "vaultId" is the channel the link comes from, not the one in the request.
          for (const auto& [key, text] : {std::pair<std::string_view, std::string_view>{"vaultId", pair.channel_id},
                                          {"id", row.id},
                                          {"path", row.path},
                                          {"title", row.title},
                                          {"linkText", row.link_text}}) {
            w.key(key);
            w.string(text);
          }
          w.end_object();
        }
      }
    }
  }
  w.end_array();
  call.responder.json(w.take());
}

}  // namespace tavlen::index

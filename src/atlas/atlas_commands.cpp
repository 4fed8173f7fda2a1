/*
 * Answers the page's calls about an account's atlas. Each command reads its arguments, works on
 * the shared account map under the atlas lock, leaves the real work to the atlas's other modules
 * and answers through the responder. The view, the snapshot and the unconfirmed list go through
 * one helper that first brings the sources in step with the channel estate. The lambda they give
 * it stores its result in a local, so the JSON is written once the locks are gone.
 */
#include "atlas/atlas_commands.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "atlas/atlas_answers.h"
#include "atlas/atlas_note_links.h"
#include "atlas/atlas_reads.h"
#include "atlas/atlas_scope_notes.h"
#include "core/args.h"
#include "core/state.h"
#include "index/index_answers.h"
#include "json/writer.h"
#include "vaults/channel_call.h"
#include "vaults/vault_state.h"
#include "workspaces/channel_estate.h"

namespace tavlen::atlas {

namespace {

using EstateLock = core::Guarded<workspaces::ChannelEstate>::Access;

std::expected<std::string, std::string> account_arg(const core::Call& call) {
  return core::arg<std::string>(call, "account");
}

// The arguments `notes`, `scope` and `account` of the view and the snapshot, read in this order.
struct ReadArgs {
  records::AtlasScope scope = records::AtlasScope::all;
  std::string account;
};

std::expected<ReadArgs, std::string> read_args(const core::Call& call) {
  auto notes = core::arg<std::optional<std::uint64_t>>(call, "notes");
  if (!notes) return std::unexpected(std::move(notes.error()));
  auto scope = core::arg<std::optional<records::AtlasScope>>(call, "scope");
  if (!scope) return std::unexpected(std::move(scope.error()));
  auto account = core::arg<std::optional<std::string>>(call, "account");
  if (!account) return std::unexpected(std::move(account.error()));
  // Presence decides, not the value: a `notes` of 0 is refused just as 5 is, and so is a missing
  // account. The check waits until all three arguments are read, so an unreadable scope is
  // reported ahead of this refusal.
  if (*notes || !*account) return std::unexpected(std::string(kPreviewNotBuilt));
  return ReadArgs{scope->value_or(records::AtlasScope::all), std::move(**account)};
}

// Runs `read` on the account's atlas with the sources brought in step: the estate's lock, then
// the atlas lock, the estate's released before `read`. An account without an atlas is not read;
// a failed read of the sources fails the call.
template <class Read>
std::expected<void, std::string> with_synced_atlas(core::Managed& app, const std::string& account,
                                                   Read read) {
  // Held by pointer so that it can be given up before the function ends. The estate is locked
  // ahead of the atlas, as in atlas_notes_changed_command; taking the two in opposite orders could
  // deadlock.
  auto estate = std::make_unique<EstateLock>(workspaces::estate_state(app).estate.lock());
  auto map = app.state.atlas_by_account.lock();
  AtlasLive* live = find_atlas(*map, account);
  // Counts as success although `read` never ran, so the caller answers with the empty result it
  // started from.
  if (live == nullptr) return {};
  if (auto synced = atlas_scope_notes(app, **estate, *live); !synced) {
    return std::unexpected(std::move(synced.error()));
  }
  // `read` is given the atlas alone, so others waiting for the estate can go on. `live` stays
  // valid because the map's lock is held until the function returns.
  estate.reset();
  // The clock is read after the waiting and the sync, so time spent on them does not make `now`
  // stale.
  read(*live, Clock::now());
  return {};
}

}  // namespace

void atlas_open_command(core::Call call, core::Managed& app) {
  auto account = account_arg(call);
  if (!account) return call.responder.error(std::move(account.error()));
  // The lock is a temporary that ends with this statement, so the answer goes out with the map
  // free.
  open_atlas(*app.state.atlas_by_account.lock(), *account);
  call.responder.json("null");
}

void atlas_close_command(core::Call call, core::Managed& app) {
  auto account = account_arg(call);
  if (!account) return call.responder.error(std::move(account.error()));
  // Declared outside the block so that it outlives the lock: the atlas with its scopes and sources
  // is destroyed on return, not while other calls wait for the map.
  std::unique_ptr<core::AtlasLiveContent> dropped;
  {
    auto map = app.state.atlas_by_account.lock();
    if (auto found = map->find(*account); found != map->end()) {
      dropped = std::move(found->second);
      map->erase(found);
    }
  }
  call.responder.json("null");
}

void atlas_forget_command(core::Call call, core::Managed& app) {
  auto account = account_arg(call);
  if (!account) return call.responder.error(std::move(account.error()));
  {
    auto map = app.state.atlas_by_account.lock();
    // The emptied atlas keeps its place in the map, so later calls still find it; after
    // atlas_close they would not.
    if (AtlasLive* live = find_atlas(*map, *account)) atlas_forget_state(*live);
  }
  call.responder.json("null");
}

void atlas_set_context_command(core::Call call, core::Managed& app) {
  auto account = account_arg(call);
  if (!account) return call.responder.error(std::move(account.error()));
  auto context = core::arg<records::AtlasContext>(call, "context");
  if (!context) return call.responder.error(std::move(context.error()));
  {
    auto map = app.state.atlas_by_account.lock();
    // A context for an account that has no atlas is dropped, yet the answer is still null, so
    // atlas_open has to come first.
    if (AtlasLive* live = find_atlas(*map, *account)) atlas_replace_context(*live, std::move(*context));
  }
  call.responder.json("null");
}

void atlas_confirm_command(core::Call call, core::Managed& app) {
  auto account = account_arg(call);
  if (!account) return call.responder.error(std::move(account.error()));
  auto answers = core::arg<records::ConfirmAnswers>(call, "answers");
  if (!answers) return call.responder.error(std::move(answers.error()));
  {
    auto map = app.state.atlas_by_account.lock();
    if (AtlasLive* live = find_atlas(*map, *account)) {
      atlas_record_answers(*live, std::move(*answers), Clock::now());
    }
  }
  call.responder.json("null");
}

// Reads the link targets of the named notes again from the channel's database and hands them to
// the atlas. Once the arguments are read, a vault that is not open, is not one of the account's
// channels or has no database to lock ends in null; a failed read of the targets is an error.
void atlas_notes_changed_command(core::Call call, core::Managed& app) {
  auto account = account_arg(call);
  if (!account) return call.responder.error(std::move(account.error()));
  auto vault = core::arg<std::string>(call, "vault");
  if (!vault) return call.responder.error(std::move(vault.error()));
  auto paths = core::arg<std::vector<std::string>>(call, "paths");
  if (!paths) return call.responder.error(std::move(paths.error()));

  auto estate = workspaces::estate_state(app).estate.lock();
  auto map = app.state.atlas_by_account.lock();
  AtlasLive* live = find_atlas(*map, *account);
  if (live == nullptr) return call.responder.json("null");
  auto& registry = vaults::vault_state(app).vault_registry;
  // The vault as given stays the key when the registry cannot resolve it, and may still equal a
  // channel's folder below.
  std::string key = *vault;
  if (auto resolved = vaults::resolve_vault_key(*registry.lock(), *vault)) key = std::move(*resolved);
  const auto pairs = workspaces::list_account_channels(*estate, *account);
  auto pair = std::find_if(pairs.begin(), pairs.end(),
                           [&](const workspaces::ChannelPair& p) { return p.folder == key; });
  if (pair == pairs.end()) return call.responder.json("null");
  // Filled under the registry's lock and used after it, so the registry is not held while waiting
  // for the database.
  vaults::VaultServices services;
  {
    auto found = vaults::find_open_vault(*registry.lock(), key);
    if (!found) return call.responder.json("null");
    services = std::move(*found);
  }
  // Outlives the block so that the database is released before the links are resolved in the
  // scopes.
  std::expected<std::vector<index::NoteLinkTargets>, std::string> changed;
  {
    auto held = vaults::lock_channel_database<base::Connection>(services);
    if (!held) return call.responder.json("null");
    changed = index::list_note_link_targets(held->db(), *paths);
  }
  if (!changed) return call.responder.error(std::move(changed.error()));
  // The sources are keyed by channel id, not by folder, which is why the pair had to be found
  // first.
  atlas_note_links_changed(*live, pair->channel_id, std::move(*changed));
  call.responder.json("null");
}

void atlas_unconfirmed_command(core::Call call, core::Managed& app) {
  auto account = account_arg(call);
  if (!account) return call.responder.error(std::move(account.error()));
  auto scope = core::arg<records::AtlasScope>(call, "scope");
  if (!scope) return call.responder.error(std::move(scope.error()));
  auto limit = core::arg<std::uint64_t>(call, "limit");
  if (!limit) return call.responder.error(std::move(limit.error()));
  // Capped while still 64 bits wide, so the cast cannot cut a large limit short where size_t is
  // narrower. With the ceiling of 500, a limit of 2000 becomes 500 and 20 stays 20.
  const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(*limit, kMostUnconfirmed));
  std::vector<records::LinkPair> pairs;
  auto read = with_synced_atlas(app, *account, [&](AtlasLive& live, Clock::time_point now) {
    pairs = atlas_unconfirmed_pairs(live, *scope, most, now);
  });
  if (!read) return call.responder.error(std::move(read.error()));
  json::Writer w;
  w.begin_array();
  for (const records::LinkPair& pair : pairs) {
    w.begin_object();
    w.key("from");
    w.string(pair.from);
    w.key("target");
    w.string(pair.target);
    w.end_object();
  }
  w.end_array();
  call.responder.json(w.take());
}

void atlas_view_command(core::Call call, core::Managed& app) {
  // Read ahead of the shared arguments, so when several are unreadable the focus is the one
  // reported.
  auto focus = core::arg<std::optional<std::string>>(call, "focus");
  if (!focus) return call.responder.error(std::move(focus.error()));
  auto args = read_args(call);
  if (!args) return call.responder.error(std::move(args.error()));
  std::optional<AtlasView> view;
  auto read = with_synced_atlas(app, args->account, [&](AtlasLive& live, Clock::time_point now) {
    view = atlas_view_for_scope(live, args->scope, *focus, now);
  });
  if (!read) return call.responder.error(std::move(read.error()));
  call.responder.json(write_atlas_view(view ? *view : AtlasView{}));
}

void atlas_snapshot_command(core::Call call, core::Managed& app) {
  auto args = read_args(call);
  if (!args) return call.responder.error(std::move(args.error()));
  std::optional<AtlasSnapshot> snapshot;
  auto read = with_synced_atlas(app, args->account, [&](AtlasLive& live, Clock::time_point now) {
    snapshot = atlas_snapshot_for_scope(live, args->scope, now);
  });
  if (!read) return call.responder.error(std::move(read.error()));
  call.responder.json(write_atlas_snapshot(snapshot ? *snapshot : AtlasSnapshot{}));
}

}  // namespace tavlen::atlas

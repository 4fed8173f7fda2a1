/*
 * Each command parses its arguments, changes the estate under the estate's mutex and answers with
 * JSON. A store must first pass the vault guard and then the comparison of the account recorded in
 * the folder with the listing's own, so a refusal leaves before any link work starts. The drops
 * need only ids, take no guard, and answer null whether or not anything was held. Link work runs
 * inside the same lock as the change, so it meets the estate just as that change left it; a
 * success is answered after the lock's block ends.
 */
#include "index/channel_listing_commands.h"

#include <cerrno>
#include <utility>

#include "base/unicode_text.h"
#include "base/whole_file.h"
#include "core/args.h"
#include "index/listing_links.h"
#include "json/reader.h"
#include "vaults/channel_call.h"
#include "vaults/registry.h"

namespace tavlen::index {

std::expected<std::optional<std::string>, std::string> read_sync_account(
    const std::filesystem::path& folder) {
  auto text = base::read_whole_file(folder / ".context" / "config.json");
  if (!text) {
    // Only a file that does not exist means "no record". Any other read error must refuse: taken
    // as no record, it would let apply_channel_listing store a listing over a folder that belongs
    // to another account.
    if (text.error().error_number == ENOENT) return std::nullopt;
    return std::unexpected(std::string(kSyncRecordUnreadable));
  }
  auto value = json::parse(*text);
  if (!value) return std::unexpected(std::string(kSyncRecordUnreadable));
  const json::Value* account = value->find("accountUserId");
  if (account == nullptr) return std::nullopt;
  auto id = account->as_string();
  if (!id || base::trim_white_space(*id).empty()) return std::nullopt;
  return std::string(*id);
}

std::expected<bool, std::string> apply_channel_listing(workspaces::ChannelEstate& estate,
                                                       workspaces::ListedChannel listing,
                                                       const std::filesystem::path& root,
                                                       std::string folder_key) {
  auto recorded = read_sync_account(root);
  if (!recorded) return std::unexpected(std::move(recorded.error()));
  // A folder without a recorded account accepts a listing of any account. A recorded id must match
  // byte for byte, so a recorded " a1" refuses a listing for "a1".
  if (*recorded && **recorded != listing.account_id) {
    return std::unexpected(std::string(kSyncedAsAnotherAccount));
  }
  return workspaces::store_channel_listing(estate, std::move(listing), std::move(folder_key));
}

void set_channel_listing_command(core::Call call, core::Managed& app) {
  auto listing = core::arg<workspaces::ListedChannel>(call, "listing");
  if (!listing) return call.responder.error(std::move(listing.error()));
  auto guarded = vaults::guard_call(call, app, vaults::PinArgs::epoch_and_vault);
  if (!guarded) return;
  // Gives up the guard's hold on the services before the estate's mutex is taken; from here on
  // only the root is needed.
  guarded->services.reset();
  auto key = vaults::vault_key_for_folder(guarded->root);
  std::string folder_key = key ? std::move(*key) : guarded->root.string();

  std::uint64_t written = 0;
  {
    auto estate = workspaces::estate_state(app).estate.lock();
    // Both ids are copied because the listing is moved into the store on the next statement, and
    // choosing the channels to answer needs them afterwards.
    const std::string account_id = listing->account_id;
    const std::string channel_id = listing->channel_id;
    auto changed = apply_channel_listing(*estate, std::move(*listing), guarded->root,
                                         std::move(folder_key));
    if (!changed) return call.responder.error(std::move(changed.error()));
    written = answer_channel_listing(
        app, *estate, account_id,
        workspaces::channels_to_answer(*estate, account_id, channel_id, *changed));
  }
  call.responder.json(std::to_string(written));
}

void drop_channel_listing_command(core::Call call, core::Managed& app) {
  auto account_id = core::arg<std::string>(call, "accountId");
  if (!account_id) return call.responder.error(std::move(account_id.error()));
  auto channel_id = core::arg<std::string>(call, "channelId");
  if (!channel_id) return call.responder.error(std::move(channel_id.error()));
  {
    auto estate = workspaces::estate_state(app).estate.lock();
    // Nothing is answered again when no such listing was held. Otherwise the dropped channel's
    // links are cleared first, then the channels left in the account are answered from an estate
    // that no longer lists it.
    if (auto folder = workspaces::drop_listed_channel(*estate, *account_id, *channel_id)) {
      clear_dropped_channel_links(app, *folder);
      answer_channel_listing(app, *estate, *account_id,
                             workspaces::list_account_channels(*estate, *account_id));
    }
  }
  call.responder.json("null");
}

void drop_account_listings_command(core::Call call, core::Managed& app) {
  auto account_id = core::arg<std::string>(call, "accountId");
  if (!account_id) return call.responder.error(std::move(account_id.error()));
  {
    auto& state = workspaces::estate_state(app);
    auto estate = state.estate.lock();
    for (const std::string& folder : workspaces::drop_account_channels(*estate, *account_id)) {
      clear_dropped_channel_links(app, folder);
    }
    // Still under the estate's mutex, so a store for the same account cannot come between dropping
    // its channels and forgetting its atlas entry.
    state.atlas->forget_account(app, *account_id);
  }
  call.responder.json("null");
}

}  // namespace tavlen::index

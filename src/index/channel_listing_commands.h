// The commands through which the front-end keeps the channel estate current: storing one synced
// channel's listing (after the guard against a folder synced as another account), dropping one
// listing, and dropping every listing of an account. Each store or drop then rewrites or clears
// the links across channels of the open channels concerned.
//
// Locks: `set_channel_listing` passes the vault guard (registry lock, released) before it takes
// the estate's mutex; each command then holds the estate's mutex to its end, around the guard's
// file read and the index work of listing_links.h. The atlas's own lock is taken inside it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/dispatcher.h"
#include "core/state.h"
#include "workspaces/channel_estate.h"

namespace tavlen::index {

inline constexpr const char* kSyncedAsAnotherAccount =
    "This folder is synced as another account on this computer.";
inline constexpr const char* kSyncRecordUnreadable = "This folder's sync record could not be read.";

// The account the folder's `.context/config.json` records under `accountUserId` (a string not
// blank after trimming, answered untrimmed); none without the file or such a value. An unreadable
// file, or one that is not one JSON value, fails with kSyncRecordUnreadable.
std::expected<std::optional<std::string>, std::string> read_sync_account(
    const std::filesystem::path& folder);

// The guard, then the store: answers whether the estate changed, or the refusal (the estate then
// is as it was). The caller holds the estate's mutex.
std::expected<bool, std::string> apply_channel_listing(workspaces::ChannelEstate& estate,
                                                       workspaces::ListedChannel listing,
                                                       const std::filesystem::path& root,
                                                       std::string folder_key);

// {listing, expectedEpoch?, vault?} -> the number of links across channels written.
void set_channel_listing_command(core::Call call, core::Managed& app);
// {accountId, channelId} -> null.
void drop_channel_listing_command(core::Call call, core::Managed& app);
// {accountId} -> null; the account's atlas entry goes too.
void drop_account_listings_command(core::Call call, core::Managed& app);

}  // namespace tavlen::index

// The channel estate: every channel listing the front-end has sent, keyed by (account id, channel
// id), each with the registry key of its channel folder on this computer, and the view the link
// matching reads (the listings by account, and a cache of one prepared note table per account).
// Nothing of it is written to disk; it starts empty and lives as long as the process.
//
// Keys are exact byte strings: no case folding, no trimming. Both maps share one listing value,
// so they always hold the same keys and equal listings. A change to any listing of an account,
// and any drop of one of its pairs, forgets that account's cached note table first.
//
// Locks: the estate is one value behind its own mutex (`EstateState::estate`). Every function
// here expects the caller to hold it, for the whole command step that uses the answers; it is
// taken before any other lock of that step (the registry's, a channel's own, the atlas's).
#pragma once

#include <compare>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/guarded.h"
#include "core/state.h"
#include "workspaces/listed_channel.h"

namespace tavlen::workspaces {

struct ChannelKey {
  std::string account_id;
  std::string channel_id;
  friend auto operator<=>(const ChannelKey&, const ChannelKey&) = default;
  friend bool operator==(const ChannelKey&, const ChannelKey&) = default;
};

struct ChannelKeyHash {
  std::size_t operator()(const ChannelKey& key) const noexcept;
};

// What the link matching keeps of one account between listing changes; the index fills it.
class NoteTable {
 public:
  virtual ~NoteTable() = default;
};

// The matching's view. `listings` is ordered by (account id, channel id), so one account's
// listings lie together, in byte order of their channel ids: that is the order the matching
// visits them in.
struct ChannelLinks {
  std::map<ChannelKey, std::shared_ptr<const ListedChannel>, std::less<>> listings;
  std::unordered_map<std::string, std::unique_ptr<NoteTable>> note_tables;
};

struct EstateEntry {
  std::string folder;  // the channel folder's registry key, as the storing caller gave it
  std::shared_ptr<const ListedChannel> listing;
};

struct ChannelEstate {
  std::unordered_map<ChannelKey, EstateEntry, ChannelKeyHash> entries;
  ChannelLinks link_view;
};

// One listed channel of an account: its id and its folder's registry key.
struct ChannelPair {
  std::string channel_id;
  std::string folder;
  friend bool operator==(const ChannelPair&, const ChannelPair&) = default;
};

// Stores `listing` under its own account and channel ids with `folder`, replacing an earlier
// entry. Answers false, changing nothing (the cached note table stays), when an equal listing is
// stored there already under the same folder.
bool store_channel_listing(ChannelEstate& estate, ListedChannel listing, std::string folder);

bool find_listed_channel(const ChannelEstate& estate, std::string_view account_id,
                         std::string_view channel_id);

// The stored listing, valid while the caller holds the estate's lock; null when not listed.
const ListedChannel* get_listed_channel(const ChannelEstate& estate, std::string_view account_id,
                                        std::string_view channel_id);

// The account's pairs, ascending by channel id (UTF-8 bytes).
std::vector<ChannelPair> list_account_channels(const ChannelEstate& estate,
                                               std::string_view account_id);

// All of the account's pairs when `all`; otherwise only the pair of `channel_id`, if listed.
std::vector<ChannelPair> channels_to_answer(const ChannelEstate& estate,
                                            std::string_view account_id,
                                            std::string_view channel_id, bool all);

// Removes the pair's entry and answers its folder (none when not listed). The account's cached
// note table is forgotten either way.
std::optional<std::string> drop_listed_channel(ChannelEstate& estate, std::string_view account_id,
                                               std::string_view channel_id);

// Removes every entry of the account and answers their folders, in no set order.
std::vector<std::string> drop_account_channels(ChannelEstate& estate, std::string_view account_id);

// The matching's view alone; only the two functions above that change entries call these.
void put_link_listing(ChannelLinks& links, std::shared_ptr<const ListedChannel> listing);
void drop_link_listing(ChannelLinks& links, std::string_view account_id,
                       std::string_view channel_id);

// The atlas's side of dropping an account's listings: the account's atlas entry goes too, under
// the atlas lock, which the caller takes after the estate's.
class AccountAtlas {
 public:
  virtual ~AccountAtlas() = default;
  virtual void forget_account(core::Managed& app, std::string_view account_id);
};

// The workspaces' part of the application state that holds the estate.
// Locks: `estate` is the estate's mutex; `atlas` is set before any command runs and only read
// after, so it needs none (the atlas guards its own map).
struct EstateState {
  core::Guarded<ChannelEstate> estate;
  std::shared_ptr<AccountAtlas> atlas = std::make_shared<AccountAtlas>();
};

inline EstateState& estate_state(core::Managed& app) { return app.part<EstateState>(); }

}  // namespace tavlen::workspaces

/*
 * Keeps channel listings in two maps at once: a hashed one that answers lookups and holds each
 * channel's folder, and an ordered one for the link matching. Storing and dropping go through the
 * two link functions, which forget the account's prepared note table before they touch the
 * listings. Code that changes one map must change the other, since listing an account walks the
 * ordered map and looks each key up in the hashed one.
 */
#include "workspaces/channel_estate.h"

#include <functional>
#include <utility>

namespace tavlen::workspaces {

std::size_t ChannelKeyHash::operator()(const ChannelKey& key) const noexcept {
  const std::size_t a = std::hash<std::string>{}(key.account_id);
  const std::size_t c = std::hash<std::string>{}(key.channel_id);
  // a ^ c alone would hash (x, y) and (y, x) alike and give zero for equal ids; the shifted sum
  // makes the order count. Overflow wraps, the type being unsigned.
  return a ^ (c + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

namespace {

ChannelKey key_of(std::string_view account_id, std::string_view channel_id) {
  return ChannelKey{std::string(account_id), std::string(channel_id)};
}

}  // namespace

bool store_channel_listing(ChannelEstate& estate, ListedChannel listing, std::string folder) {
  ChannelKey key{listing.account_id, listing.channel_id};
  auto found = estate.entries.find(key);
  if (found != estate.entries.end() && found->second.folder == folder &&
      *found->second.listing == listing) {
    return false;
  }
  auto shared = std::make_shared<const ListedChannel>(std::move(listing));
  // The view gets its own share before the pointer is moved into the entry below; after that move
  // it would be null.
  put_link_listing(estate.link_view, shared);
  estate.entries.insert_or_assign(std::move(key), EstateEntry{std::move(folder), std::move(shared)});
  return true;
}

bool find_listed_channel(const ChannelEstate& estate, std::string_view account_id,
                         std::string_view channel_id) {
  return estate.entries.contains(key_of(account_id, channel_id));
}

const ListedChannel* get_listed_channel(const ChannelEstate& estate, std::string_view account_id,
                                        std::string_view channel_id) {
  auto found = estate.entries.find(key_of(account_id, channel_id));
  // A later store or drop of the same pair can destroy the listing, so the pointer must not be
  // kept across one, even under the same lock.
  return found == estate.entries.end() ? nullptr : found->second.listing.get();
}

std::vector<ChannelPair> list_account_channels(const ChannelEstate& estate,
                                               std::string_view account_id) {
  // The ordered view holds the same keys; its range of the account is already in channel order.
  std::vector<ChannelPair> pairs;
  const auto& listings = estate.link_view.listings;
  // The empty channel id sorts before any other, so the walk starts at the account's first key.
  // With (a,1), (a,2), (b,1), account a yields 1 and 2 and stops at b.
  for (auto it = listings.lower_bound(key_of(account_id, ""));
       it != listings.end() && it->first.account_id == account_id; ++it) {
    pairs.push_back({it->first.channel_id, estate.entries.at(it->first).folder});
  }
  return pairs;
}

std::vector<ChannelPair> channels_to_answer(const ChannelEstate& estate,
                                            std::string_view account_id,
                                            std::string_view channel_id, bool all) {
  std::vector<ChannelPair> pairs = list_account_channels(estate, account_id);
  if (all) return pairs;
  std::erase_if(pairs, [&](const ChannelPair& pair) { return pair.channel_id != channel_id; });
  return pairs;
}

std::optional<std::string> drop_listed_channel(ChannelEstate& estate, std::string_view account_id,
                                               std::string_view channel_id) {
  drop_link_listing(estate.link_view, account_id, channel_id);
  auto found = estate.entries.find(key_of(account_id, channel_id));
  if (found == estate.entries.end()) return std::nullopt;
  // Taken out first, as the erase destroys the entry.
  std::string folder = std::move(found->second.folder);
  estate.entries.erase(found);
  return folder;
}

std::vector<std::string> drop_account_channels(ChannelEstate& estate, std::string_view account_id) {
  // The ids are copied first because each drop erases from the map, which would break a loop still
  // standing on the erased entry.
  std::vector<std::string> channel_ids;
  for (const auto& [key, entry] : estate.entries) {
    if (key.account_id == account_id) channel_ids.push_back(key.channel_id);
  }
  std::vector<std::string> folders;
  for (const std::string& channel_id : channel_ids) {
    if (auto folder = drop_listed_channel(estate, account_id, channel_id)) {
      folders.push_back(std::move(*folder));
    }
  }
  return folders;
}

void put_link_listing(ChannelLinks& links, std::shared_ptr<const ListedChannel> listing) {
  links.note_tables.erase(listing->account_id);
  // The key is built in its own statement because the next one moves the pointer away.
  ChannelKey key{listing->account_id, listing->channel_id};
  links.listings.insert_or_assign(std::move(key), std::move(listing));
}

void drop_link_listing(ChannelLinks& links, std::string_view account_id,
                       std::string_view channel_id) {
  links.note_tables.erase(std::string(account_id));
  links.listings.erase(key_of(account_id, channel_id));
}

void AccountAtlas::forget_account(core::Managed& app, std::string_view account_id) {
  // Erasing an account that has no entry changes nothing.
  app.state.atlas_by_account.lock()->erase(std::string(account_id));
}

}  // namespace tavlen::workspaces

// The channel estate's keys, its change test, its account listings and its drops.
#include "workspaces/channel_estate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavlen::workspaces {
namespace {

// The default note makes two calls with the same arguments equal, which the test of an unchanged
// store relies on.
ListedChannel listing(std::string account, std::string channel,
                      std::vector<ListedNote> notes = {{"n1", "a.md", std::nullopt, {}}}) {
  return ListedChannel{std::move(account), "w", "W", false, std::move(channel), "C", {}, false,
                       std::move(notes)};
}

// A note table stand-in, to see when the estate forgets one.
class Marker final : public NoteTable {};

// The table's content doesn't matter, only whether the account still has one. Any change or drop
// for the account removes it, so tests mark again before the next check.
void mark(ChannelEstate& estate, const std::string& account) {
  estate.link_view.note_tables[account] = std::make_unique<Marker>();
}

// Keeps the order of the pairs, so that a comparison also tests the sorting.
std::vector<std::string> ids(const std::vector<ChannelPair>& pairs) {
  std::vector<std::string> out;
  for (const ChannelPair& pair : pairs) out.push_back(pair.channel_id);
  return out;
}

TEST(ChannelEstate, AStoreChangesOnlyWhatDiffers) {
  ChannelEstate estate;
  EXPECT_TRUE(store_channel_listing(estate, listing("a", "c"), "/f"));
  mark(estate, "a");
  // False means that nothing differed from what was stored.
  EXPECT_FALSE(store_channel_listing(estate, listing("a", "c"), "/f"));
  EXPECT_TRUE(estate.link_view.note_tables.contains("a"));  // an equal store keeps the table

  // The listing is equal and only the folder differs. That alone counts as a change and discards
  // the account's note table.
  EXPECT_TRUE(store_channel_listing(estate, listing("a", "c"), "/g"));
  EXPECT_FALSE(estate.link_view.note_tables.contains("a"));
  EXPECT_EQ(list_account_channels(estate, "a"), (std::vector<ChannelPair>{{"c", "/g"}}));

  const std::vector<ListedNote> two = {{"n1", "a.md", std::nullopt, {}}, {"n2", "b.md", "B", {}}};
  // The same two notes in reverse; their order is part of the comparison, so this store is a
  // change too.
  const std::vector<ListedNote> swapped = {two[1], two[0]};
  EXPECT_TRUE(store_channel_listing(estate, listing("a", "c", two), "/g"));
  EXPECT_TRUE(store_channel_listing(estate, listing("a", "c", swapped), "/g"));
  ASSERT_NE(get_listed_channel(estate, "a", "c"), nullptr);
  EXPECT_EQ(get_listed_channel(estate, "a", "c")->notes, swapped);
  EXPECT_EQ(get_listed_channel(estate, "a", "x"), nullptr);

  // Letter case makes another account.
  EXPECT_TRUE(store_channel_listing(estate, listing("A", "c"), "/g"));
  // The repeated stores for `a` and `c` replaced one entry, and `A` added the second. Entries and
  // listings have to stay equal in number.
  EXPECT_EQ(estate.entries.size(), 2u);
  EXPECT_EQ(estate.link_view.listings.size(), 2u);
}

TEST(ChannelEstate, AccountListingsComeInByteOrder) {
  ChannelEstate estate;
  // Stored out of order on purpose. By bytes `B` (0x42) sorts before `a` (0x61), unlike in an
  // alphabetical order that ignores case.
  for (const char* channel : {"c", "b", "a", "B"}) {
    store_channel_listing(estate, listing("acc", channel), std::string("/") + channel);
  }
  store_channel_listing(estate, listing("other", "0"), "/0");
  EXPECT_EQ(ids(list_account_channels(estate, "acc")), (std::vector<std::string>{"B", "a", "b", "c"}));
  EXPECT_EQ(channels_to_answer(estate, "acc", "b", false), (std::vector<ChannelPair>{{"b", "/b"}}));
  EXPECT_TRUE(channels_to_answer(estate, "acc", "z", false).empty());
  // With true the channel id no longer filters, so all four channels of the account come back;
  // with false only the named one does, or none if it isn't listed.
  EXPECT_EQ(channels_to_answer(estate, "acc", "b", true).size(), 4u);
  EXPECT_TRUE(find_listed_channel(estate, "acc", "B"));
  EXPECT_FALSE(find_listed_channel(estate, "ACC", "B"));
}

TEST(ChannelEstate, DropsForgetTheAccountsTable) {
  ChannelEstate estate;
  for (const char* channel : {"x", "y", "z"}) {
    store_channel_listing(estate, listing("acc", channel), std::string("/") + channel);
  }
  store_channel_listing(estate, listing("keep", "x"), "/k");
  mark(estate, "acc");
  // The table goes even though no such channel was found.
  EXPECT_EQ(drop_listed_channel(estate, "acc", "none"), std::nullopt);
  EXPECT_FALSE(estate.link_view.note_tables.contains("acc"));

  mark(estate, "acc");
  EXPECT_EQ(drop_listed_channel(estate, "acc", "x"), "/x");
  EXPECT_FALSE(estate.link_view.note_tables.contains("acc"));
  EXPECT_FALSE(find_listed_channel(estate, "acc", "x"));

  EXPECT_TRUE(drop_account_channels(estate, "nobody").empty());
  std::vector<std::string> folders = drop_account_channels(estate, "acc");
  // Sorted here so that the test doesn't depend on the order in which the folders come back.
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"/y", "/z"}));
  // Only the channel of `keep` is left, in the entries and in the listings alike, although it
  // shares the id `x` with a dropped one.
  EXPECT_EQ(estate.entries.size(), 1u);
  EXPECT_EQ(estate.link_view.listings.size(), 1u);
  EXPECT_TRUE(find_listed_channel(estate, "keep", "x"));
}

}  // namespace
}  // namespace tavlen::workspaces

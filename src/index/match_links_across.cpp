#include "index/match_links_across.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "workspaces/workspace_iterators.h"

namespace tavlen::index {

namespace {

using workspaces::ChannelEstate;
using workspaces::ChannelKey;
using workspaces::ListedChannel;

// One account's prepared matching state. `index` borrows `notes`, so the table is never moved
// once built (it lives behind the cache's unique_ptr).
class AccountNoteTable final : public workspaces::NoteTable {
 public:
  std::vector<LinkNote> notes;
  LinkScope scope;
  LinkIndex index;
};

template <class Visit>
void visit_account_listings(const ChannelEstate& estate, std::string_view account_id, Visit visit) {
  const auto& listings = estate.link_view.listings;
  for (auto it = listings.lower_bound(ChannelKey{std::string(account_id), ""});
       it != listings.end() && it->first.account_id == account_id; ++it) {
    visit(*it->second);
  }
}

std::unique_ptr<AccountNoteTable> build_note_table(const ChannelEstate& estate,
                                                   std::string_view account_id) {
  auto table = std::make_unique<AccountNoteTable>();
  visit_account_listings(estate, account_id, [&](const ListedChannel& listing) {
    table->scope.listed_channels.push_back(listing.channel_id);
    auto& workspaces = table->scope.workspaces;
    auto known = std::find_if(workspaces.begin(), workspaces.end(),
                              [&](const auto& entry) { return entry.first == listing.workspace_id; });
    if (known != workspaces.end()) {
      known->second = known->second || listing.guest;
    } else {
      workspaces.emplace_back(listing.workspace_id, listing.guest);
    }
    append_listed_notes(listing, table->notes);
  });
  table->index = build_link_index(table->notes);
  return table;
}

}  // namespace

void append_listed_notes(const ListedChannel& listing, std::vector<LinkNote>& out) {
  // The names borrow `current`, which outlives them.
  const std::optional<std::string> current = listing.channel_name;
  const std::vector<std::string_view> names =
      workspaces::current_and_former_names(current, listing.former_names);
  for (const workspaces::ListedNote& listed : listing.notes) {
    LinkNote note;
    note.id = listed.id;
    note.workspace_id = listing.workspace_id;
    note.workspace_name = listing.workspace_name;
    note.channel_id = listing.channel_id;
    note.channel_name = listing.channel_name;
    note.path = listed.path;
    note.title = listed.title;
    note.open = true;
    note.former_addresses =
        former_note_addresses(listing.workspace_name, names, listed.path, listed.former_paths);
    out.push_back(std::move(note));
  }
}

std::vector<std::string> former_note_addresses(std::string_view workspace_name,
                                               const std::vector<std::string_view>& names,
                                               const std::string& path,
                                               const std::vector<std::string>& former_paths) {
  std::vector<std::string> addresses;
  for (std::size_t n = 0; n < names.size(); ++n) {
    for (std::size_t p = 0; p <= former_paths.size(); ++p) {
      if (n == 0 && p == 0) continue;
      const std::string& each = p == 0 ? path : former_paths[p - 1];
      std::string address;
      address.reserve(workspace_name.size() + names[n].size() + each.size() + 2);
      address.append(workspace_name).append("/").append(names[n]).append("/").append(each);
      addresses.push_back(std::move(address));
    }
  }
  return addresses;
}

std::optional<LinkAcross> match_links_across(ChannelEstate& estate, std::string_view account_id,
                                             std::string_view channel_id,
                                             std::string_view raw_target) {
  auto source = estate.link_view.listings.find(
      ChannelKey{std::string(account_id), std::string(channel_id)});
  if (source == estate.link_view.listings.end()) return std::nullopt;

  auto& cached = estate.link_view.note_tables[std::string(account_id)];
  if (!cached) cached = build_note_table(estate, account_id);
  const auto& table = static_cast<const AccountNoteTable&>(*cached);

  LinkResolution answer = resolve_link(table.index, table.scope, source->second->workspace_id,
                                       source->second->channel_id, raw_target);
  if (answer.kind != LinkResolution::Kind::Note) return std::nullopt;
  auto position = find_note_by_id(table.index, answer.id);
  if (!position) return std::nullopt;
  return LinkAcross{table.notes[*position].channel_id, std::move(answer.id)};
}

}  // namespace tavlen::index

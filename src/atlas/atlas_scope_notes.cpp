#include "atlas/atlas_scope_notes.h"

#include <unordered_set>
#include <utility>

#include "atlas/atlas_sources.h"
#include "index/index_answers.h"
#include "vaults/channel_call.h"
#include "vaults/vault_state.h"

namespace tavlen::atlas {

std::expected<void, std::string> atlas_scope_notes(core::Managed& app,
                                                   const workspaces::ChannelEstate& estate,
                                                   AtlasLive& live) {
  const std::vector<workspaces::ChannelPair> pairs =
      workspaces::list_account_channels(estate, live.account);
  std::unordered_set<std::string_view> listed;
  for (const workspaces::ChannelPair& pair : pairs) listed.insert(pair.channel_id);
  for (const std::string& key : atlas_source_keys(live)) {
    if (!listed.contains(key)) atlas_source_remove(live, key);
  }

  for (const workspaces::ChannelPair& pair : pairs) {
    auto entry = estate.entries.find(workspaces::ChannelKey{live.account, pair.channel_id});
    if (entry == estate.entries.end() || !entry->second.listing) continue;
    const std::shared_ptr<const workspaces::ListedChannel>& listing = entry->second.listing;
    if (auto stored = live.sources.find(listing->channel_id);
        stored != live.sources.end() &&
        (stored->second.listing == listing || *stored->second.listing == *listing)) {
      continue;
    }
    vaults::VaultServices services;
    {
      auto registry = vaults::vault_state(app).vault_registry.lock();
      auto found = vaults::find_open_vault(*registry, pair.folder);
      if (!found) continue;
      services = std::move(*found);
    }
    std::expected<index::LinkTargetList, std::string> rows;
    {
      auto held = vaults::lock_channel_database<base::Connection>(services);
      if (!held) continue;
      rows = index::list_link_targets(held->db());
    }
    if (!rows) return std::unexpected(std::move(rows.error()));
    atlas_source_insert(live, listing, *rows);
  }
  return {};
}

}  // namespace tavlen::atlas

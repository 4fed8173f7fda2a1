/*
 * Compares the estate's channels with the stored sources and changes what differs. Sources of
 * unlisted channels go first; then the channels that need a read are gathered, read side by side
 * and stored one after another. The parallel part does not touch `live`, so the changes to sources
 * and built scopes stay on the calling thread.
 */
#include "atlas/atlas_scope_notes.h"

#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "atlas/atlas_sources.h"
#include "base/pieces.h"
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
  // The keys are copies, so sources can be removed while walking them.
  for (const std::string& key : atlas_source_keys(live)) {
    if (!listed.contains(key)) atlas_source_remove(live, key);
  }

  // The channels to read, in the estate's order, each with its services.
  struct ChannelRead {
    std::shared_ptr<const workspaces::ListedChannel> listing;
    vaults::VaultServices services;
    std::optional<std::expected<AtlasTargetStore, std::string>> targets;  // none: not readable now
  };
  std::vector<ChannelRead> reads;
  for (const workspaces::ChannelPair& pair : pairs) {
    auto entry = estate.entries.find(workspaces::ChannelKey{live.account, pair.channel_id});
    // A channel passed over here, or below for not being open, keeps the source it already has.
    if (entry == estate.entries.end() || !entry->second.listing) continue;
    const std::shared_ptr<const workspaces::ListedChannel>& listing = entry->second.listing;
    if (auto stored = live.sources.find(listing->channel_id);
        stored != live.sources.end() &&
        (stored->second.listing == listing || *stored->second.listing == *listing)) {
      continue;
    }
    // The registry lock ends with this turn of the loop, so it is not held when the channel locks
    // are taken.
    auto registry = vaults::vault_state(app).vault_registry.lock();
    auto found = vaults::find_open_vault(*registry, pair.folder);
    if (!found) continue;
    reads.push_back(ChannelRead{listing, std::move(*found), std::nullopt});
  }
  // Each channel's read takes that channel's lock alone, so the reads do not wait on each other;
  // the rows are sorted into the source's form on the same thread.
  base::run_pieces(reads.size(), 1, [&](std::size_t begin, std::size_t end) {
    // Each piece writes to its own elements of `reads`, which no longer grows, so the threads need
    // no lock between them.
    for (std::size_t i = begin; i < end; ++i) {
      std::expected<index::LinkTargetList, std::string> rows;
      {
        auto held = vaults::lock_channel_database<base::Connection>(reads[i].services);
        // Without targets the channel is not stored below; its listing still differs, so the next
        // call tries again.
        if (!held) continue;
        rows = index::list_link_targets(held->db());
      }
      if (!rows) {
        reads[i].targets = std::unexpected(std::move(rows.error()));
      } else {
        reads[i].targets = AtlasTargetStore(*reads[i].listing, *rows);
      }
    }
  });
  for (ChannelRead& read : reads) {
    if (!read.targets) continue;
    if (!*read.targets) return std::unexpected(std::move(read.targets->error()));
    atlas_source_insert(live, read.listing, std::move(**read.targets));
  }
  return {};
}

}  // namespace tavlen::atlas

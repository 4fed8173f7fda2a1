/*
 * Keeps the channel sources, the stored answers and the built scopes in agreement. Storing or
 * removing a source ends by dropping the scopes it concerns, so a later read has to build them
 * from the new sources.
 */
#include "atlas/atlas_sources.h"

#include <utility>

namespace tavlen::atlas {

std::vector<std::string> atlas_source_keys(const AtlasLive& live) {
  std::vector<std::string> keys;
  keys.reserve(live.sources.size());
  for (const auto& [id, source] : live.sources) keys.push_back(id);
  return keys;
}

void atlas_source_insert(AtlasLive& live, std::shared_ptr<const workspaces::ListedChannel> shared,
                         AtlasTargetStore targets) {
  const workspaces::ListedChannel& listing = *shared;
  if (listing.account_id != live.account) return;
  AtlasSource source;
  source.targets = std::move(targets);
  const std::string channel_id = listing.channel_id;
  const std::string workspace_id = listing.workspace_id;
  auto stored = live.sources.find(channel_id);
  // Compared before the new listing takes the old one's place. An equal listing stored with fresh
  // targets keeps the channel's answers.
  if (stored != live.sources.end() && !(*stored->second.listing == listing)) {
    live.answers.erase(channel_id);
  }
  source.listing = std::move(shared);
  live.sources.insert_or_assign(channel_id, std::move(source));
  atlas_drop_workspace_scopes(live, workspace_id);
}

void atlas_source_remove(AtlasLive& live, std::string_view channel_id) {
  auto stored = live.sources.find(channel_id);
  if (stored == live.sources.end()) return;
  // Copied because the erase below may free the listing that holds it.
  const std::string workspace_id = stored->second.listing->workspace_id;
  live.sources.erase(stored);
  live.answers.erase(std::string(channel_id));
  atlas_drop_workspace_scopes(live, workspace_id);
}

void atlas_drop_workspace_scopes(AtlasLive& live, std::string_view workspace_id) {
  std::erase_if(live.scope_cache, [&](const auto& item) {
    // This scope goes without a look at its workspaces, since a new channel's workspace may not be
    // among them yet.
    if (item.first == records::AtlasScope::all) return true;
    for (const AtlasWorkspace& workspace : item.second->workspaces) {
      if (workspace.id == workspace_id) return true;
    }
    return false;
  });
}

}  // namespace tavlen::atlas

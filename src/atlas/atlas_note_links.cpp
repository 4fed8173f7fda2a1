#include "atlas/atlas_note_links.h"

#include <unordered_set>
#include <utility>

#include "atlas/atlas_build.h"

namespace tavlen::atlas {

void atlas_note_links_changed(AtlasLive& live, std::string_view channel_id,
                              std::vector<index::NoteLinkTargets> changed) {
  auto source = live.sources.find(channel_id);
  if (source == live.sources.end()) return;
  std::unordered_set<std::string_view> listed;
  for (const workspaces::ListedNote& note : source->second.listing->notes) listed.insert(note.id);
  std::erase_if(changed, [&](const index::NoteLinkTargets& note) { return !listed.contains(note.first); });
  for (const auto& [id, targets] : changed) source->second.note_links.insert_or_assign(id, targets);

  for (auto& [scope, cache] : live.scope_cache) {
    for (const auto& [id, targets] : changed) {
      auto position = cache->links_by_note.find(id);
      if (position == cache->links_by_note.end()) continue;
      cache->links[position->second].targets = atlas_resolve_targets(*cache, id, targets);
    }
    cache->assembled.reset();
  }
}

}  // namespace tavlen::atlas

#include "atlas/atlas_note_links.h"

#include <utility>

#include "atlas/atlas_build.h"

namespace tavlen::atlas {

void atlas_note_links_changed(AtlasLive& live, std::string_view channel_id,
                              std::vector<index::NoteLinkTargets> changed) {
  auto source = live.sources.find(channel_id);
  if (source == live.sources.end()) return;
  source->second.targets.replace(*source->second.listing, changed);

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

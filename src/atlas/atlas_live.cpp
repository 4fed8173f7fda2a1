/*
 * Looks up, adds and empties the atlases kept in the account map. Replacing or forgetting the
 * context drops built scopes whole, while drop_assembled_scopes keeps them and clears only the
 * part that applies the answers.
 */
#include "atlas/atlas_live.h"

#include <utility>

namespace tavlen::atlas {

AtlasLive* find_atlas(AtlasMap& map, std::string_view account) {
  auto found = map.find(std::string(account));
  if (found == map.end()) return nullptr;
  // The cast relies on the map holding AtlasLive objects, as open_atlas adds them.
  return static_cast<AtlasLive*>(found->second.get());
}

void open_atlas(AtlasMap& map, std::string_view account) {
  auto [slot, added] = map.try_emplace(std::string(account));
  if (added) slot->second = std::make_unique<AtlasLive>(std::string(account));
}

void atlas_forget_state(AtlasLive& live) {
  live.answers.clear();
  live.context.reset();
  live.scope_cache.clear();
}

void atlas_replace_context(AtlasLive& live, records::AtlasContext context) {
  live.context = std::move(context);
  live.scope_cache.clear();
}

void drop_assembled_scopes(AtlasLive& live) {
  for (auto& [scope, cache] : live.scope_cache) cache->assembled.reset();
}

}  // namespace tavlen::atlas

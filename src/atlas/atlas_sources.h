// The atlas's channel sources: storing a listed open channel's listing with its notes' raw link
// targets, removing a channel that left the listings, and dropping the built scopes a change
// concerns ("all", and every scope that holds the channel's workspace). A stored listing that
// differs from the new one forgets the channel's answers.
//
// Locks: the caller holds the atlas lock (atlas_live.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "atlas/atlas_live.h"
#include "index/index_answers.h"

namespace tavlen::atlas {

// The channel ids of the sources, ascending.
std::vector<std::string> atlas_source_keys(const AtlasLive& live);

// Stores the listing with its notes' raw targets (made from the listing's rows as list_link_targets
// reads them, atlas_target_store.h). A listing of another account changes nothing.
void atlas_source_insert(AtlasLive& live, std::shared_ptr<const workspaces::ListedChannel> listing,
                         AtlasTargetStore targets);

// Removes the channel's source and its answers.
void atlas_source_remove(AtlasLive& live, std::string_view channel_id);

// Drops "all" and every built scope with a workspace of this id.
void atlas_drop_workspace_scopes(AtlasLive& live, std::string_view workspace_id);

}  // namespace tavlen::atlas

// Bringing the changed notes of one channel into an account's atlas without a rebuild: the
// channel's source takes the notes' new raw targets, and every built scope re-resolves just those
// notes against its kept link index and drops its assembled part.
//
// Locks: the caller holds the channel estate's lock, then the atlas lock (atlas_live.h).
#pragma once

#include <string_view>
#include <vector>

#include "atlas/atlas_live.h"
#include "index/index_answers.h"

namespace tavlen::atlas {

// `changed`: note id with its raw targets in position order. Notes the channel's listing does not
// hold are passed over; a channel without a source changes nothing.
void atlas_note_links_changed(AtlasLive& live, std::string_view channel_id,
                              std::vector<index::NoteLinkTargets> changed);

// Past this many bytes of changed notes' targets (or the build's, when more), or this many unused
// places of links (or half of them, when more), a scope writes its links anew.
inline constexpr std::size_t kAtlasLinkTextSlack = 64 * 1024;

// Writes the scope's links again in note order, with the raw targets they view in one text.
void atlas_compact_links(ScopeCache& cache);

}  // namespace tavlen::atlas

// The three reads of one scope of an account's atlas: the view around a focus, the snapshot and
// the links still waiting for an answer. Each prunes expired answers, builds the scope when it has
// no cache and (view and snapshot) assembles it when it has no assembled part, then reads it.
//
// Locks: the caller holds the atlas lock (atlas_live.h) and has brought the sources in step
// (atlas_scope_notes.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "atlas/atlas_live.h"
#include "atlas/atlas_view.h"

namespace tavlen::atlas {

inline constexpr std::size_t kMostUnconfirmed = 500;

AtlasView atlas_view_for_scope(AtlasLive& live, records::AtlasScope scope,
                               const std::optional<std::string>& focus, Clock::time_point now);

AtlasSnapshot atlas_snapshot_for_scope(AtlasLive& live, records::AtlasScope scope, Clock::time_point now);

// Each unconfirmed link of the scope without a stored answer, once, in the order of the scope's
// notes and their targets; at most `limit` of them.
std::vector<records::LinkPair> atlas_unconfirmed_pairs(AtlasLive& live, records::AtlasScope scope,
                                                       std::size_t limit, Clock::time_point now);

}  // namespace tavlen::atlas

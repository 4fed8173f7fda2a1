// Bringing an account's atlas sources in step with the channel estate: sources of channels the
// estate no longer lists go; each listed channel whose listing is new or changed, and that is
// open on this computer, is read again from its index (its links' raw targets) and stored. A
// channel whose listing is unchanged costs one comparison and no read.
//
// The channels to read are read side by side, each on a thread of its own (base/pieces.h), and
// stored in the estate's order once all are read.
//
// Locks: the caller holds the channel estate's lock, then the atlas lock. For each channel it
// reads, this takes the vault registry's lock only to find the open channel, then, with the
// registry released, the channel's own lock only for the read (on the reading thread).
#pragma once

#include <expected>
#include <string>

#include "atlas/atlas_live.h"
#include "core/state.h"
#include "workspaces/channel_estate.h"

namespace tavlen::atlas {

// Fails with the first failed index read's message; what changed before it stays changed.
std::expected<void, std::string> atlas_scope_notes(core::Managed& app,
                                                   const workspaces::ChannelEstate& estate,
                                                   AtlasLive& live);

}  // namespace tavlen::atlas

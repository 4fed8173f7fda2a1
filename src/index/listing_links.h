// Keeping the links across channels in step with the channel estate: rewriting them in every
// open channel of a list of an account's pairs, and emptying them in a dropped channel. A channel
// that is not open (foreground or background) is passed over; an index failure of one channel is
// logged as a warning and the others go on.
//
// Locks: the caller holds the estate's mutex throughout. Per channel, the registry lock is held
// only around the lookup and released before that channel's own lock is taken for its index work.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "workspaces/channel_estate.h"

namespace tavlen::index {

// Rewrites `links_across` of each open channel of `pairs`, in order; answers the rows written.
std::uint64_t answer_channel_listing(core::Managed& app, workspaces::ChannelEstate& estate,
                                     std::string_view account_id,
                                     std::vector<workspaces::ChannelPair> pairs);

// Empties `links_across` of the channel at `folder`, when it is open.
void clear_dropped_channel_links(core::Managed& app, std::string_view folder);

}  // namespace tavlen::index

// The page's answers about links the atlas could not settle: stored per channel of the note that
// holds the link, stamped with the monotonic clock, replaced by a newer answer for the same link,
// and dropped 900 s after they were given. Storing and pruning drop the assembled parts of every
// scope, so the next view applies the answers as they stand.
//
// Locks: the caller holds the atlas lock (atlas_live.h) and reads the clock under it.
#pragma once

#include <chrono>

#include "atlas/atlas_live.h"

namespace tavlen::atlas {

inline constexpr std::chrono::seconds kAnswerLifetime{900};

// Files each answer under the channel whose listing holds its `from` note (the last channel in id
// order when several do); answers for notes no source lists are dropped.
void atlas_record_answers(AtlasLive& live, records::ConfirmAnswers answers, Clock::time_point now);

// Removes the answers 900 whole seconds old or older at `now`.
void atlas_prune_answers(AtlasLive& live, Clock::time_point now);

}  // namespace tavlen::atlas

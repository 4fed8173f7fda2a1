/*
 * Files the page's answers under channels and lets old ones expire. Recording first maps every
 * listed note id to its channel, so each answer finds its place by lookup. Both functions drop the
 * assembled scopes, pruning only if it removed something.
 */
#include "atlas/atlas_answers.h"

#include <string_view>
#include <utility>

namespace tavlen::atlas {

void atlas_record_answers(AtlasLive& live, records::ConfirmAnswers answers, Clock::time_point now) {
  std::unordered_map<std::string_view, std::string_view> channel_of;
  for (const auto& [channel_id, source] : live.sources) {
    for (const workspaces::ListedNote& note : source.listing->notes) {
      channel_of.insert_or_assign(note.id, channel_id);
    }
  }
  for (auto& [pair, confirmed] : answers) {
    auto channel = channel_of.find(pair.from);
    if (channel == channel_of.end()) continue;
    auto slot = live.answers.find(channel->second);
    if (slot == live.answers.end()) slot = live.answers.emplace(std::string(channel->second), ChannelAnswers{}).first;
    slot->second.insert_or_assign(std::move(pair), AtlasAnswer{std::move(confirmed), now});
  }
  drop_assembled_scopes(live);
}

void atlas_prune_answers(AtlasLive& live, Clock::time_point now) {
  bool removed = false;
  for (auto& [channel_id, channel_answers] : live.answers) {
    removed |= std::erase_if(channel_answers, [&](const auto& item) {
                 const Clock::time_point at = item.second.at;
                 // Whole seconds, rounded down: at 899.9 s the age counts as 899 and the answer
                 // stays, at 900 s it goes. An answer stamped later than `now` is kept.
                 return at <= now && std::chrono::duration_cast<std::chrono::seconds>(now - at) >= kAnswerLifetime;
               }) > 0;
  }
  if (removed) drop_assembled_scopes(live);
}

}  // namespace tavlen::atlas

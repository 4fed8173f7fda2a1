/*
 * Answers the reads of one atlas scope from caches filled on demand. Every read prunes expired
 * answers, then makes sure the scope is built; the view and the snapshot also share one assembled
 * part, kept in the scope's cache until it is dropped. The unconfirmed links come straight from
 * the built scope and need no assembly.
 */
#include "atlas/atlas_reads.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "atlas/atlas_answers.h"
#include "atlas/atlas_assemble.h"
#include "atlas/atlas_build.h"

namespace tavlen::atlas {

namespace {

const AssembledScope& assembled_scope(AtlasLive& live, records::AtlasScope scope, Clock::time_point now) {
  atlas_prune_answers(live, now);
  atlas_ensure_built(live, scope);
  ScopeCache& cache = *live.scope_cache.at(scope);
  // The assembly takes in the stored answers, so it comes after the prune. The reference returned
  // points into the scope's cache and lasts until the scope or its assembled part is dropped.
  if (!cache.assembled) cache.assembled = atlas_assemble(cache, live.answers);
  return *cache.assembled;
}

}  // namespace

AtlasView atlas_view_for_scope(AtlasLive& live, records::AtlasScope scope,
                               const std::optional<std::string>& focus, Clock::time_point now) {
  return atlas_view_around_focus(assembled_scope(live, scope, now), focus);
}

AtlasSnapshot atlas_snapshot_for_scope(AtlasLive& live, records::AtlasScope scope, Clock::time_point now) {
  return atlas_snapshot_graph(assembled_scope(live, scope, now));
}

std::vector<records::LinkPair> atlas_unconfirmed_pairs(AtlasLive& live, records::AtlasScope scope,
                                                       std::size_t limit, Clock::time_point now) {
  atlas_prune_answers(live, now);
  atlas_ensure_built(live, scope);
  std::vector<records::LinkPair> out;
  // The limit is compared after a push, so a limit of zero must leave here or it would never
  // match.
  if (limit == 0) return out;
  const ScopeCache& cache = *live.scope_cache.at(scope);
  std::unordered_map<std::string_view, std::string_view> channel_of;
  channel_of.reserve(cache.notes.size());
  // Of notes that share an id, the later one's channel decides whose answers are looked up.
  for (const LinkIndexNote& note : cache.notes) channel_of.insert_or_assign(note.id, note.channel_id);
  std::unordered_set<std::pair<std::string_view, std::string_view>, TextPairHash> listed;
  for (std::size_t n = 0; n < cache.links.size(); ++n) {
    const std::string_view from = cache.notes[n].id;
    const ChannelAnswers* answers = nullptr;
    if (auto channel = channel_of.find(from); channel != channel_of.end()) {
      if (auto found = live.answers.find(channel->second); found != live.answers.end()) {
        answers = &found->second;
      }
    }
    for (const LinkTarget& link : atlas_note_targets(cache, n)) {
      if (link.kind != LinkTarget::Kind::unconfirmed) continue;
      records::LinkPair pair{std::string(from), std::string(link.target)};
      if (answers != nullptr && answers->contains(pair)) continue;
      // Keyed on the cache's own text rather than on `pair`, which is moved away next.
      if (!listed.emplace(from, link.target).second) continue;
      out.push_back(std::move(pair));
      if (out.size() == limit) return out;
    }
  }
  return out;
}

}  // namespace tavlen::atlas

/*
 * Turns a built scope into what a view shows. `atlas_index_entries` leaves positions, parents and
 * a deepest-first order in the cache; `atlas_assemble` then decides each link's state, counts it
 * at the note that holds the link, and adds the counts up the tree in that order. The result
 * points into the cache for its entries, positions and parents, so the cache must outlive it and
 * stay unchanged.
 */
#include "atlas/atlas_assemble.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace tavlen::atlas {

EntryTree atlas_entry_tree(const std::vector<ScopeEntry>& entries,
                           const AtlasPositions& positions) {
  const std::size_t n = entries.size();
  EntryTree tree{std::vector<std::size_t>(n, kNoPosition), std::vector<std::size_t>(n, 0)};
  for (std::size_t i = 0; i < n; ++i) {
    if (!entries[i].parent) continue;
    if (auto found = positions.find(*entries[i].parent)) {
      tree.parent_of[i] = *found;
    }
  }
  // 0: not reached, 1: on the chain being walked, 2: depth known.
  std::vector<std::uint8_t> state(n, 0);
  std::vector<std::size_t> chain;
  for (std::size_t start = 0; start < n; ++start) {
    if (state[start] == 2) continue;
    std::size_t at = start;
    // Climbs until a root or an entry of known depth, so each entry is put on a chain once however
    // deep the tree is. An entry that is its own parent is met as state 1 at once and cut.
    while (true) {
      state[at] = 1;
      chain.push_back(at);
      const std::size_t up = tree.parent_of[at];
      if (up == kNoPosition || state[up] == 2) break;
      if (state[up] == 1) {  // the chain came back to itself: cut the link that closes it
        tree.parent_of[at] = kNoPosition;
        break;
      }
      at = up;
    }
    // Unwinds from the top down, so the parent's depth is set before the child's. With parents {1,
    // 0}, the walk from 0 reaches 1, cuts 1's link back to 0, and gives 1 depth 0 and 0 depth 1.
    while (!chain.empty()) {
      const std::size_t i = chain.back();
      chain.pop_back();
      const std::size_t up = tree.parent_of[i];
      tree.depth[i] = up == kNoPosition ? 0 : tree.depth[up] + 1;
      state[i] = 2;
    }
  }
  return tree;
}

// Depths 0, 1, 2, 1 give the order 2, 1, 3, 0: an entry comes before its parent.
std::vector<std::size_t> atlas_item_order(const std::vector<std::size_t>& depth) {
  std::vector<std::size_t> order(depth.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (order.size() > 1) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return depth[a] > depth[b]; });
  }
  return order;
}

namespace {

enum class StateKind : std::uint8_t { target, ambiguous, closed, missing, unconfirmed };

// What one link counts as once the answers apply; none for an answer that names nothing of the
// scope.
struct LinkState {
  StateKind kind;
  std::string_view to;
  std::size_t at = kNoPosition;  // the entry of `to` when already known
};

struct AssemblyLookups {
  std::unordered_map<std::string_view, std::string_view> note_channels;
  std::unordered_map<std::pair<std::string_view, std::string_view>, std::string_view, TextPairHash>
      note_places;
  std::unordered_set<std::string_view> real_channels;
};

// The resolver's verdict stands; an answer is looked up only for an unconfirmed link, by the
// note's id and the link's raw text.
std::optional<LinkState> link_state(const LinkTarget& link, std::string_view from,
                                    const ChannelAnswers* answers, const AssemblyLookups& lookups) {
  switch (link.kind) {
    case LinkTarget::Kind::resolved:
      return LinkState{StateKind::target, link.note, link.entry_position()};
    case LinkTarget::Kind::ambiguous:
      return LinkState{StateKind::ambiguous, {}};
    case LinkTarget::Kind::unconfirmed:
      break;
  }
  if (answers == nullptr) return LinkState{StateKind::unconfirmed, {}};
  auto found = answers->find(records::LinkPair{std::string(from), std::string(link.target)});
  if (found == answers->end()) return LinkState{StateKind::unconfirmed, {}};
  const records::Confirmed& confirmed = found->second.confirmed;
  switch (confirmed.kind) {
    case records::ConfirmedKind::note: {
      // An answer's `vault_id` is matched against channel ids. A path known in that channel gives
      // the note; otherwise the link goes to the channel itself if it is listed here, and failing
      // that it is left out of both counts and edges.
      auto place = lookups.note_places.find({confirmed.vault_id, confirmed.path});
      if (place != lookups.note_places.end()) return LinkState{StateKind::target, place->second};
      auto channel = lookups.real_channels.find(confirmed.vault_id);
      if (channel != lookups.real_channels.end()) return LinkState{StateKind::target, *channel};
      return std::nullopt;
    }
    case records::ConfirmedKind::ambiguous:
      return LinkState{StateKind::ambiguous, {}};
    case records::ConfirmedKind::closed:
      return LinkState{StateKind::closed, {}};
    case records::ConfirmedKind::missing:
      return LinkState{StateKind::missing, {}};
    case records::ConfirmedKind::unavailable:
      break;
  }
  return LinkState{StateKind::unconfirmed, {}};
}

void add_counts(EntryCounts& to, const EntryCounts& from) {
  to.notes += from.notes;
  to.broken += from.broken;
  to.ambiguous += from.ambiguous;
  to.closed += from.closed;
  to.unconfirmed += from.unconfirmed;
}

}  // namespace

// Positions come first because parents are found through them. The parents are stored with cycles
// cut, which keeps the later roll-up to a tree.
void atlas_index_entries(ScopeCache& cache) {
  cache.positions = AtlasPositions(cache.entries);
  EntryTree tree = atlas_entry_tree(cache.entries, cache.positions);
  cache.roll_up = atlas_item_order(tree.depth);
  cache.parent_of = std::move(tree.parent_of);
}

AssembledScope atlas_assemble(const ScopeCache& cache, const TextMap<ChannelAnswers>& answers) {
  // The lookups serve the answers only; without answers every link keeps its resolution.
  AssemblyLookups lookups;
  if (!answers.empty()) {
    lookups.note_channels.reserve(cache.notes.size());
    lookups.note_places.reserve(cache.notes.size());
    for (const LinkIndexNote& note : cache.notes) {
      // If two notes share an id, or a channel and path, the later one wins.
      lookups.note_channels.insert_or_assign(note.id, note.channel_id);
      lookups.note_places.insert_or_assign({note.channel_id, note.path}, note.id);
    }
    for (const AtlasWorkspace& workspace : cache.workspaces) {
      for (const AtlasChannel& channel : workspace.channels) {
        if (!channel.by_request) lookups.real_channels.insert(channel.id);
      }
    }
  }

  AssembledScope out;
  out.entries = &cache.entries;
  out.positions = &cache.positions;
  out.parent_of = &cache.parent_of;
  out.counts.resize(cache.entries.size());
  // `links` runs parallel to `notes`: row n of both is the same note.
  for (std::size_t n = 0; n < cache.links.size(); ++n) {
    const NoteLinks& note = cache.links[n];
    const std::string_view note_id = cache.notes[n].id;
    const ChannelAnswers* note_answers = nullptr;
    if (!answers.empty()) {
      if (auto channel = lookups.note_channels.find(note_id); channel != lookups.note_channels.end()) {
        if (auto found = answers.find(channel->second); found != answers.end()) note_answers = &found->second;
      }
    }
    std::size_t from = note.entry;
    // A note whose row carries no entry position is looked up by id; with no entry at all, its
    // links are neither counted nor drawn.
    if (from == kNoPosition) {
      auto at = cache.positions.find(note_id);
      if (!at) continue;
      from = *at;
    }
    for (const LinkTarget& link : atlas_note_targets(cache, n)) {
      auto state = link_state(link, note_id, note_answers, lookups);
      if (!state) continue;
      EntryCounts& counts = out.counts[from];
      switch (state->kind) {
        case StateKind::ambiguous: ++counts.ambiguous; break;
        case StateKind::closed: ++counts.closed; break;
        case StateKind::missing: ++counts.broken; break;
        case StateKind::unconfirmed: ++counts.unconfirmed; break;
        // A target outside the scope's entries adds neither an edge nor a count. Two links to the
        // same note give two edges.
        case StateKind::target:
          if (state->at != kNoPosition) {
            out.edges.emplace_back(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(state->at));
          } else if (auto to = cache.positions.find(state->to)) {
            out.edges.emplace_back(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(*to));
          }
          break;
      }
    }
  }

  for (std::size_t i = 0; i < cache.entries.size(); ++i) {
    const ScopeEntry& entry = cache.entries[i];
    if (entry.kind == records::AtlasNodeKind::note && entry.can_open) out.counts[i].notes = 1;
  }
  // Deepest first, so an entry's own total is complete before it is passed on: a folder with two
  // openable notes passes 2 to a channel that holds one more, and the workspace gets 3.
  for (std::size_t i : cache.roll_up) {
    if (cache.parent_of[i] != kNoPosition) add_counts(out.counts[cache.parent_of[i]], out.counts[i]);
  }
  return out;
}

}  // namespace tavlen::atlas

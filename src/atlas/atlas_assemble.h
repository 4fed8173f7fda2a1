// Assembling a built scope: each link's state once the page's answers are applied to the links
// the resolver left unconfirmed, the counts of those states and of openable notes in every entry,
// rolled up the tree (deepest entries first), and the links that reach an entry as edges.
//
// Parent chains are walked once each and stop at an entry already on the chain, so repeated ids,
// an entry that is its own parent and cycles all finish; the link that closes a cycle is cut.
//
// Locks: the caller holds the atlas lock (atlas_live.h). Changes neither input.
#pragma once

#include <cstddef>
#include <vector>

#include "atlas/atlas_live.h"

namespace tavlen::atlas {

// Fills the cache's `positions`, `parent_of` and `roll_up` from its entries (once, when built).
void atlas_index_entries(ScopeCache& cache);

// Each entry's parent position (kNoPosition for a root, an unknown parent id, or the link that
// closes a cycle) and its depth below its root.
struct EntryTree {
  std::vector<std::size_t> parent_of;
  std::vector<std::size_t> depth;
};

EntryTree atlas_entry_tree(const std::vector<ScopeEntry>& entries,
                           const AtlasPositions& positions);

// The roll-up's visiting order: positions by depth, deepest first, ties in list order.
std::vector<std::size_t> atlas_item_order(const std::vector<std::size_t>& depth);

AssembledScope atlas_assemble(const ScopeCache& cache,
                              const TextMap<ChannelAnswers>& answers);

}  // namespace tavlen::atlas

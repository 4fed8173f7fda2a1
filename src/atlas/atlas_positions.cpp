/*
 * Finds entries by id through a position table that holds no ids itself, so building it and
 * searching it both read the ids from the borrowed entries.
 */
#include "atlas/atlas_positions.h"

#include "atlas/atlas_live.h"

namespace tavlen::atlas {

namespace {

struct EntryIdOf {
  const std::vector<ScopeEntry>* entries;
  std::string_view operator()(std::size_t p) const { return (*entries)[p].id; }
};

}  // namespace

AtlasPositions::AtlasPositions(const std::vector<ScopeEntry>& entries)
    : entries_(&entries), table_(entries.size(), EntryIdOf{&entries}) {}

std::optional<std::size_t> AtlasPositions::find(std::string_view id) const {
  // A default-made object borrows no entries and finds nothing.
  if (entries_ == nullptr) return std::nullopt;
  return table_.find(id, EntryIdOf{entries_});
}

}  // namespace tavlen::atlas

#include "atlas/atlas_positions.h"

#include <bit>
#include <functional>

#include "atlas/atlas_live.h"

namespace tavlen::atlas {

AtlasPositions::AtlasPositions(const std::vector<ScopeEntry>& entries) : entries_(&entries) {
  if (entries.empty()) return;
  // At most half the slots used, so probes stay short.
  slots_.assign(std::bit_ceil(entries.size() * 2), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint32_t& slot = slots_[slot_of(entries[i].id)];
    if (slot == 0) ++count_;
    slot = static_cast<std::uint32_t>(i + 1);
  }
}

// The slot that holds the id, or the empty slot where it would go.
std::size_t AtlasPositions::slot_of(std::string_view id) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = std::hash<std::string_view>{}(id) & mask;
  while (slots_[at] != 0 && (*entries_)[slots_[at] - 1].id != id) at = (at + 1) & mask;
  return at;
}

std::optional<std::size_t> AtlasPositions::find(std::string_view id) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t slot = slots_[slot_of(id)];
  if (slot == 0) return std::nullopt;
  return slot - 1;
}

}  // namespace tavlen::atlas

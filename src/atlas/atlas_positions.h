// The positions of a built scope's entries, found by their ids (base/position_table.h: no text
// held, four bytes a slot). A repeated id finds its later entry. It borrows the entries, which
// must outlive it unchanged.
//
// Locks: none; the atlas lock guards the scope that holds it (atlas_live.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/position_table.h"

namespace tavlen::atlas {

struct ScopeEntry;

class AtlasPositions {
 public:
  AtlasPositions() = default;
  explicit AtlasPositions(const std::vector<ScopeEntry>& entries);

  std::optional<std::size_t> find(std::string_view id) const;
  bool empty() const { return table_.empty(); }

 private:
  const std::vector<ScopeEntry>* entries_ = nullptr;
  base::PositionTable table_;
};

}  // namespace tavlen::atlas

// The positions of a built scope's entries, found by their ids: an open-addressed table of
// positions that compares the ids of the entries they point to, so it holds no text and four
// bytes a slot. A repeated id finds its later entry. It borrows the entries, which must outlive
// it unchanged.
//
// Locks: none; the atlas lock guards the scope that holds it (atlas_live.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavlen::atlas {

struct ScopeEntry;

class AtlasPositions {
 public:
  AtlasPositions() = default;
  explicit AtlasPositions(const std::vector<ScopeEntry>& entries);

  std::optional<std::size_t> find(std::string_view id) const;
  bool empty() const { return count_ == 0; }

 private:
  std::size_t slot_of(std::string_view id) const;

  const std::vector<ScopeEntry>* entries_ = nullptr;
  std::vector<std::uint32_t> slots_;  // position + 1; 0: empty
  std::size_t count_ = 0;
};

}  // namespace tavlen::atlas

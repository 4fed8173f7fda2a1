// Positions 0 .. n-1 found by the texts they name: an open-addressed table of positions that
// holds no text (four bytes a slot, at most half the slots used) and asks the caller for a
// position's text. Of positions that name the same text, the later one is found. The caller
// gives the same `text_of` to the build and to every lookup.
//
// Not thread-safe for writes; lookups on a built table may run side by side.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tavlen::base {

class PositionTable {
 public:
  PositionTable() = default;

  // `text_of(p)` answers position p's text, for p below `count`.
  template <class TextOf>
  PositionTable(std::size_t count, TextOf text_of) {
    if (count == 0) return;
    slots_.assign(std::bit_ceil(count * 2), 0);
    for (std::size_t p = 0; p < count; ++p) {
      std::uint32_t& slot = slots_[slot_of(text_of(p), text_of)];
      if (slot == 0) ++count_;
      slot = static_cast<std::uint32_t>(p + 1);
    }
  }

  template <class TextOf>
  std::optional<std::size_t> find(std::string_view text, TextOf text_of) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t slot = slots_[slot_of(text, text_of)];
    if (slot == 0) return std::nullopt;
    return slot - 1;
  }

  // The number of different texts.
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  // The slot that holds the text's position, or the empty slot where it would go.
  template <class TextOf>
  std::size_t slot_of(std::string_view text, TextOf& text_of) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(text) & mask;
    while (slots_[at] != 0 && std::string_view(text_of(slots_[at] - 1)) != text) at = (at + 1) & mask;
    return at;
  }

  std::vector<std::uint32_t> slots_;  // position + 1; 0: empty
  std::size_t count_ = 0;
};

}  // namespace tavlen::base

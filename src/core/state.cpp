/*
 * Numbers the part types, aborts when a number exceeds the available slots, and empties the slots
 * newest first, so a part being destroyed can still use those made before it.
 */
#include "core/state.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tavlen::core {

std::size_t detail::next_part_index() {
  static std::atomic<std::size_t> next{0};
  return next.fetch_add(1);
}

std::size_t Managed::checked(std::size_t index) {
  if (index >= kParts) {
    std::fputs("tavlen: more kinds of application state than Managed has room for\n", stderr);
    std::abort();
  }
  return index;
}

Managed::~Managed() {
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) slots_[*it].value.reset();
}

}  // namespace tavlen::core

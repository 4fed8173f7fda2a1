/*
 * Sends every duration and clock reading through whole_ms, so the rounding and the floor at 0 are
 * decided once.
 */
#include "base/clock.h"

namespace tavlen::base {

std::uint64_t whole_ms(std::chrono::nanoseconds duration) {
  // Truncation toward zero leaves every negative duration at or below 0.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  // Tested before the cast, which would turn a negative count into a huge unsigned number: -1.5 ms
  // truncates to -1 and answers 0.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start) {
  return whole_ms(std::chrono::steady_clock::now() - start);
}

std::uint64_t unix_ms(std::chrono::system_clock::time_point time) {
  return whole_ms(time.time_since_epoch());
}

std::uint64_t unix_ms_now() { return unix_ms(std::chrono::system_clock::now()); }

}  // namespace tavlen::base

// Whole milliseconds as the program reports and stores them: of a duration, of the time passed on
// the monotonic clock, and since 1970 on the system clock. Every answer drops the fraction and is
// never below 0 (a negative duration, a clock that reads earlier, a time before 1970).
// Pure functions of the clocks; no lock; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>

namespace tavlen::base {

// 0.9 ms is 0, 1.999 ms is 1; a negative duration is 0.
std::uint64_t whole_ms(std::chrono::nanoseconds duration);

// Whole milliseconds on the steady clock from `start` to now.
std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start);

// Milliseconds from 1970-01-01 00:00 UTC to `time`; 0 for a time before then.
std::uint64_t unix_ms(std::chrono::system_clock::time_point time);

// The same for the system clock's now.
std::uint64_t unix_ms_now();

}  // namespace tavlen::base

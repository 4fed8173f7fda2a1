/*
 * Checks the conversions from durations and time points to unsigned whole milliseconds, which cut
 * off fractions and turn negative spans into 0.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

namespace tavlen::base {
namespace {

using namespace std::chrono_literals;

TEST(Clock, WholeMillisecondsDropTheFractionAndNeverGoBelowZero) {
  struct Case { std::chrono::nanoseconds duration; std::uint64_t ms; };
  // Without the floor at zero, -5s would wrap to a huge unsigned number. The longest duration,
  // 9,223,372,036,854,775,807 ns, loses its last six digits.
  const Case cases[] = {
      {0ns, 0},       {999'999ns, 0},  {1ms, 1},         {1'999'999ns, 1},
      {2500ms, 2500}, {-1ns, 0},       {-999'999ns, 0},  {-5s, 0},
      {std::chrono::nanoseconds::max(), 9'223'372'036'854},
      {std::chrono::nanoseconds::min(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(whole_ms(c.duration), c.ms) << c.duration.count();
}

TEST(Clock, SinceAStartOnTheSteadyClock) {
  const auto now = std::chrono::steady_clock::now();
  // At least, not exactly: the clock moves on between the two readings.
  EXPECT_GE(whole_ms_since(now - 3s), 3000u);
  EXPECT_EQ(whole_ms_since(now + 1h), 0u);  // a start the clock has not reached
}

TEST(Clock, UnixMillisecondsAreZeroBefore1970) {
  using std::chrono::system_clock;
  const system_clock::time_point epoch{};
  EXPECT_EQ(unix_ms(epoch), 0u);
  EXPECT_EQ(unix_ms(epoch + 1'234'567ns), 1u);
  EXPECT_EQ(unix_ms(epoch - 1ns), 0u);
  EXPECT_EQ(unix_ms(epoch - 24h), 0u);
  // 2001-09-09 01:46:40 UTC.
  EXPECT_EQ(unix_ms(epoch + 1'000'000'000s), 1'000'000'000'000u);
  const std::uint64_t before = unix_ms(system_clock::now());
  const std::uint64_t now = unix_ms_now();
  EXPECT_GE(now, before);
  // The lower bound is the 2001 moment above, which catches a result given in seconds.
  EXPECT_GT(now, 1'000'000'000'000u);
}

}  // namespace
}  // namespace tavlen::base

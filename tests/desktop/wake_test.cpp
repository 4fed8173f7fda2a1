#include "desktop/wake.h"

#include <gtest/gtest.h>

namespace tavlen::desktop {
namespace {

using std::chrono::milliseconds;

TEST(WakeGap, RelaysTheFirstWakeAndThenOnlyFiveSecondsAfterTheLastRelayedOne) {
  const auto zero = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  struct Case {
    std::vector<int> at_ms;
    std::vector<bool> relayed;
  };
  const Case cases[] = {
      {{0, 3000, 6000}, {true, false, true}},   // a dropped wake does not move the last moment
      {{0, 5000}, {true, true}},
      {{0, 4999}, {true, false}},
      {{10000, 2000}, {true, false}},           // a clock reading before the last one
  };
  for (const auto& c : cases) {
    WakeGap gap;
    for (std::size_t i = 0; i < c.at_ms.size(); ++i) {
      EXPECT_EQ(gap.take(zero + milliseconds(c.at_ms[i])), c.relayed[i]) << "wake " << i << " at " << c.at_ms[i];
    }
  }
}

}  // namespace
}  // namespace tavlen::desktop

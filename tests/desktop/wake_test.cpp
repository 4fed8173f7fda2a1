#include "desktop/wake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/events.h"
#include "support/log_capture.h"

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

// The log lines of `capture` from the first bracketed area on.
std::vector<std::string> messages(const testing::LogCapture& capture) {
  std::vector<std::string> out;
  for (const std::string& line : capture.lines()) {
    const auto at = line.find("[app] ");
    out.push_back(at == std::string::npos ? line : line.substr(at + 6));
  }
  return out;
}

TEST(WakeRelay, TellsEveryListenerAndWarnsWhenTheEventReachesNoOne) {
  const auto zero = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  const std::string woke = "[wake] the computer woke (PrepareForSleep false); telling the window";
  {
    testing::LogCapture capture;
    WakeGap gap;
    on_wake(gap, zero);
    // The failed wake still counts as relayed: one 2 s later is dropped without a line.
    on_wake(gap, zero + std::chrono::seconds(2));
    EXPECT_EQ(messages(capture),
              (std::vector<std::string>{woke, "[wake] could not tell the window: no window or page listens for events"}));
  }
  testing::LogCapture capture;
  std::vector<std::string> told;
  const auto listener = core::subscribe(
      [&](std::string_view name, std::string_view payload) { told.push_back(std::string(name) + " " + std::string(payload)); });
  WakeGap gap;
  on_wake(gap, zero);
  core::unsubscribe(listener);
  EXPECT_EQ(told, (std::vector<std::string>{"system-woke null"}));
  EXPECT_EQ(messages(capture), (std::vector<std::string>{woke}));
}

}  // namespace
}  // namespace tavlen::desktop

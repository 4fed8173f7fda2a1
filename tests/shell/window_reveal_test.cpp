#include "shell/window_reveal.h"

#include <gtest/gtest.h>


#include "shell/fake_main_window.h"
#include "support/eventually.h"

namespace tavlen::shell {
namespace {

using Calls = std::vector<std::string>;

TEST(RevealWatchdog, ShowsAWindowThatIsStillHiddenButNeverUnminimises) {
  struct Case {
    bool visible;
    bool visibility_fails;
    Calls expected;
  };
  const Case cases[] = {
      {true, false, {"is_visible"}},
      {false, false, {"is_visible", "show", "focus"}},
      {false, true, {"is_visible", "show", "focus"}},  // cannot tell counts as hidden
  };
  for (const auto& c : cases) {
    auto window = std::make_shared<FakeMainWindow>();
    window->visible = c.visible;
    window->visibility_fails = c.visibility_fails;
    reveal_watchdog_thread(window, std::chrono::milliseconds(1));
    EXPECT_EQ(window->calls(), c.expected);
  }
}

TEST(RevealWatchdog, RunsOnItsOwnThreadAfterTheDelay) {
  auto window = std::make_shared<FakeMainWindow>();
  ASSERT_TRUE(start_reveal_watchdog(window, std::chrono::milliseconds(20)));
  testing::eventually([&] { return window->calls().size() >= 3; });
  EXPECT_EQ(window->calls(), (Calls{"is_visible", "show", "focus"}));
}

}  // namespace
}  // namespace tavlen::shell

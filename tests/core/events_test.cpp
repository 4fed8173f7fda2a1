#include "core/events.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavlen::core {
namespace {

TEST(EventsTest, EveryListenerGetsEachEventUntilItLeaves) {
  std::vector<std::string> first, second;
  const auto a = subscribe([&](std::string_view name, std::string_view payload) { first.push_back(std::string(name) + std::string(payload)); });
  const auto b = subscribe([&](std::string_view name, std::string_view payload) { second.push_back(std::string(name) + std::string(payload)); });
  EXPECT_TRUE(emit("files-changed", R"({"vault":"v"})"));
  unsubscribe(a);
  EXPECT_TRUE(emit("system-woke", "null"));
  unsubscribe(b);
  // An event no one listens for reached no one, and says so.
  EXPECT_EQ(emit("system-woke", "null"), std::unexpected(std::string("no window or page listens for events")));
  EXPECT_EQ(first, (std::vector<std::string>{R"(files-changed{"vault":"v"})"}));
  EXPECT_EQ(second, (std::vector<std::string>{R"(files-changed{"vault":"v"})", "system-wokenull"}));
}

}  // namespace
}  // namespace tavlen::core

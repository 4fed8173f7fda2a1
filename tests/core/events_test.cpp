#include "core/events.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavlen::core {
namespace {

TEST(EventsTest, EveryListenerGetsEachEventUntilItLeaves) {
  std::vector<std::string> first, second;
  const auto a = subscribe([&](std::string_view name, std::string_view payload) { first.push_back(std::string(name) + std::string(payload)); });
  const auto b = subscribe([&](std::string_view name, std::string_view payload) { second.push_back(std::string(name) + std::string(payload)); });
  emit("files-changed", R"({"vault":"v"})");
  unsubscribe(a);
  emit("system-woke", "null");
  unsubscribe(b);
  emit("system-woke", "null");
  EXPECT_EQ(first, (std::vector<std::string>{R"(files-changed{"vault":"v"})"}));
  EXPECT_EQ(second, (std::vector<std::string>{R"(files-changed{"vault":"v"})", "system-wokenull"}));
}

}  // namespace
}  // namespace tavlen::core

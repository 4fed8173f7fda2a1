#include "shell/window_door.h"

#include <gtest/gtest.h>

namespace tavlen::shell {
namespace {

TEST(DeepLinks, OnlyALaunchWithExactlyOneLinkOfARegisteredSchemeCarriesIt) {
  const std::vector<std::string> schemes = {"orvekvault", "orvekvault-dev"};
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {{"tavlen", "orvekvault://note/org/doc"}, "orvekvault://note/org/doc"},
      {{"tavlen", "OrvekVault://connect?server=x"}, "OrvekVault://connect?server=x"},
      {{"tavlen", "orvekvault-dev://signin"}, "orvekvault-dev://signin"},
      {{"tavlen"}, std::nullopt},
      {{"tavlen", "orvekvault://note/a", "--at-login"}, std::nullopt},
      {{"tavlen", "https://example.org/open/note/a/b"}, std::nullopt},
      {{"tavlen", "orvekvaults://note"}, std::nullopt},
      {{"tavlen", "--at-login"}, std::nullopt},
      {{"tavlen", "not a url"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(deep_link_of(c.args, schemes), c.link) << c.args.back();
}

TEST(EventDelivery, PassesTheNameAsAStringAndThePayloadAsJson) {
  EXPECT_EQ(event_delivery_script("index-ready", R"({"ok":true})"),
            R"(window.__tavlenEvent&&window.__tavlenEvent("index-ready",{"ok":true});)");
  EXPECT_EQ(event_delivery_script("system-woke", ""), R"(window.__tavlenEvent&&window.__tavlenEvent("system-woke",null);)");
  // A name can never end the string early.
  EXPECT_EQ(event_delivery_script("a\");alert(1);(\"", "null"),
            R"(window.__tavlenEvent&&window.__tavlenEvent("a\");alert(1);(\"",null);)");
}

}  // namespace
}  // namespace tavlen::shell

/*
 * Checks how choosing `/A` as the vaults root changes the configured root and the list of earlier
 * roots.
 */
#include "vaults/vaults_root_settings.h"

#include <gtest/gtest.h>

namespace tavlen::vaults {
namespace {

TEST(SetVaultsRootSettingTest, TheOldRootJoinsTheEarlierOnesOnceAndTheNewOneLeavesThem) {
  struct Case {
    const char* what;
    std::optional<std::string> root;
    std::vector<std::string> previous;
    std::vector<std::string> after;
  } cases[] = {
      {"from B to A", "/B", {}, {"/B"}},
      {"A again", "/A", {"/C"}, {"/C"}},
      {"A listed twice before", "/B", {"/A", "/C", "/A"}, {"/C", "/B"}},
      {"B already listed", "/B", {"/B"}, {"/B"}},
      {"no root before", std::nullopt, {"/C"}, {"/C"}},
  };
  // In the third case `/B` is the root and `/A`, `/C`, `/A` are listed: both `/A` entries go and
  // `/B` joins at the end, giving `/C`, `/B`.
  for (const auto& c : cases) {
    core::AppConfig config;
    config.vaults_root = c.root;
    config.previous_vaults_roots = c.previous;
    set_vaults_root_setting(config, "/A");
    EXPECT_EQ(config.vaults_root, "/A") << c.what;
    EXPECT_TRUE(config.vaults_root_chosen) << c.what;
    EXPECT_EQ(config.previous_vaults_roots, c.after) << c.what;
  }
}

}  // namespace
}  // namespace tavlen::vaults

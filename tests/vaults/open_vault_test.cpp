#include "vaults/open_vault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/settings.h"
#include "core/state.h"
#include "vaults/recording_sink.h"
#include "vaults/registry.h"
#include "vaults/vault_guard.h"

namespace tavlen::vaults {
namespace {

namespace fs = std::filesystem;

// A temporary HOME with the settings below it, and the managed values a command gets.
class OpenVaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("tavlen-open-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / ".config");
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    app_ = std::make_unique<core::Managed>();
    sink_ = std::make_shared<testing::RecordingSink>(
        std::shared_ptr<LockedVaultRegistry>(&app_->state.vault_registry, [](LockedVaultRegistry*) {}));
    app_->vault_events = sink_;
  }
  void TearDown() override {
    { auto registry = app_->state.vault_registry.lock(); registry->foreground.reset(); }
    app_.reset();
    fs::remove_all(home_);
  }
  std::string folder(const std::string& name) {
    fs::create_directories(home_ / name);
    return (home_ / name).string();
  }
  fs::path home_;
  std::unique_ptr<core::Managed> app_;
  std::shared_ptr<testing::RecordingSink> sink_;
};

TEST_F(OpenVaultTest, ReopeningGivesAFreshEpochAndTheOldPinIsRefused) {
  const std::string notes = folder("Notes");
  auto first = open_foreground_vault(*app_, notes);
  ASSERT_TRUE(first) << first.error();
  auto second = open_foreground_vault(*app_, notes);
  ASSERT_TRUE(second) << second.error();
  EXPECT_GT(second->epoch, first->epoch);

  auto current = resolve_target_vault(app_->state.vault_registry, std::nullopt, second->epoch);
  EXPECT_TRUE(current);
  auto stale = resolve_target_vault(app_->state.vault_registry, std::nullopt, first->epoch);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().starts_with("vault-mismatch: ")) << stale.error();

  // Each registration runs its own rebuild, which reports with its own epoch.
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->index_ready_count() == 2; }));
  const auto reports = sink_->index_ready();
  EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                          [&](const IndexReadyReport& r) { return r.epoch == second->epoch; }));
  auto config = core::read_app_config(app_->state.settings);
  ASSERT_EQ(config.recent_vaults.size(), 1u);
  EXPECT_EQ(config.last_vault, notes);
}

TEST_F(OpenVaultTest, TheRecentListKeepsTheNewestTen) {
  for (int n = 1; n <= 11; ++n) {
    auto opened = open_foreground_vault(*app_, folder("c" + std::to_string(n)));
    ASSERT_TRUE(opened) << opened.error();
  }
  auto config = core::read_app_config(app_->state.settings);
  ASSERT_EQ(config.recent_vaults.size(), 10u);
  EXPECT_EQ(config.recent_vaults.front().name, "c11");
  EXPECT_EQ(config.recent_vaults.back().name, "c2");
}

TEST_F(OpenVaultTest, AFolderHoldingAWorkspaceIsRefusedBeforeAnythingIsRegistered) {
  const std::string outer = folder("Outer");
  {
    std::lock_guard change(app_->state.settings.config_write_lock);
    auto config = core::read_app_config(app_->state.settings);
    config.workspace_folders.push_back({"https://s", "org", "user", folder("Outer/Team"), "Team"});
    ASSERT_TRUE(core::save_app_config(app_->state.settings, config));
  }
  auto opened = open_foreground_vault(*app_, outer);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("This folder holds the folder for the workspace Team.")) << opened.error();
  EXPECT_EQ(get_vault_epoch(app_->state.vault_registry), 0u);
  EXPECT_TRUE(core::read_app_config(app_->state.settings).recent_vaults.empty());
}

TEST(FreeVaultFolderName, TakesTheFirstFreeNumberAndGivesUpAfter99) {
  const fs::path parent = fs::temp_directory_path() / ("tavlen-free-" + std::to_string(::getpid()));
  fs::remove_all(parent);
  fs::create_directories(parent / "Notes");
  fs::create_directories(parent / "Notes 2");
  EXPECT_EQ(free_vault_folder_name(parent, "Notes"), parent / "Notes 3");
  for (int n = 3; n <= 99; ++n) fs::create_directories(parent / ("Notes " + std::to_string(n)));
  EXPECT_EQ(free_vault_folder_name(parent, "Notes"), std::nullopt);
  fs::remove_all(parent);
}

}  // namespace
}  // namespace tavlen::vaults

// A workspace-folder rename through the shipped command table closes every channel open inside
// the folder before it renames it, also when the rename then fails, and leaves the others open.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings.h"
#include "core/state.h"
#include "support/command_call.h"
#include "support/registered_channel.h"
#include "support/settings_env.h"
#include "vaults/vault_state.h"
#include "workspaces/rename_workspace_folder.h"

namespace tavlen::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRename =
    R"({"key":{"server":"https://sync.example","orgId":"org1","accountUserId":"u1","orgName":"Acme"},"newName":"Acme 2"})";

std::size_t open_channels(core::Managed& app) { return vaults::vault_state(app).vault_registry.lock()->vaults.size(); }

TEST(WorkspaceFolderRename, ClosesTheChannelsInsideTheFolderFirst) {
  testing::SettingsEnv env;
  const fs::path work = env.root() / "work";
  fs::create_directories(work / "Acme/Notes");
  fs::create_directories(work / "Elsewhere");
  core::Managed app;
  {
    core::AppConfig config;
    config.workspace_folders = {{"https://sync.example", "org1", "u1", fs::canonical(work / "Acme").string(), "Acme"}};
    std::lock_guard change(app.state.settings.config_write_lock);
    ASSERT_TRUE(core::save_app_config(app.state.settings, config));
  }
  auto& registry = vaults::vault_state(app).vault_registry;
  testing::register_channel(registry, work / "Acme/Notes", {.foreground = false});
  testing::register_channel(registry, work / "Elsewhere");
  ASSERT_EQ(open_channels(app), 2u);

  // A folder made under the new name after the checks makes the rename itself fail.
  static fs::path taken;
  taken = work / "Acme 2";
  workspaces::install_rename_step_seam([](int step) {
    if (step == 22) fs::create_directories(taken);
  });
  auto answer = testing::call_command(app, "rename_workspace_folder", kRename);
  workspaces::install_rename_step_seam(nullptr);
  ASSERT_EQ(answer.kind, core::Answer::Kind::json) << answer.data;
  EXPECT_NE(answer.data.find("There is already a folder called Acme 2 beside it."), std::string::npos) << answer.data;
  EXPECT_EQ(open_channels(app), 1u);
  EXPECT_TRUE(fs::is_directory(work / "Acme/Notes"));

  fs::remove(taken);
  testing::register_channel(registry, work / "Acme/Notes", {.foreground = false});
  answer = testing::call_command(app, "rename_workspace_folder", kRename);
  EXPECT_NE(answer.data.find(R"("renamed":true)"), std::string::npos) << answer.data;
  EXPECT_EQ(open_channels(app), 1u);
  EXPECT_TRUE(fs::is_directory(work / "Acme 2/Notes"));
}

}  // namespace
}  // namespace tavlen::app

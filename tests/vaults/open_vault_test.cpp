/*
 * Opens channels in the foreground against a temporary home and checks what each open leaves
 * behind: the registry entry with its epoch, the recent list in the settings, and the page's right
 * to read the folder. Refused opens are checked for leaving none of these, since the refusal has
 * to come before registration. The last tests cover the choice of a free folder name, which needs
 * only a parent folder on disk.
 */
#include "vaults/open_vault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/settings.h"
#include "core/state.h"
#include "support/scratch_folder.h"
#include "vaults/opening_fixture.h"
#include "vaults/registry.h"
#include "vaults/scope_grants.h"
#include "vaults/session_gate.h"
#include "vaults/vault_guard.h"
#include "vaults/vault_state.h"

namespace tavlen::vaults {
namespace {

namespace fs = std::filesystem;

using OpenVaultTest = testing::OpeningTest;

TEST_F(OpenVaultTest, ReopeningGivesAFreshEpochAndTheOldPinIsRefused) {
  const std::string notes = folder("Notes");
  auto first = open_foreground_vault(*app_, notes);
  ASSERT_TRUE(first) << first.error();
  auto second = open_foreground_vault(*app_, notes);
  ASSERT_TRUE(second) << second.error();
  EXPECT_GT(second->epoch, first->epoch);

  // Without a name the pin is compared with the foreground channel, so the same call tells the new
  // epoch from the old one.
  auto current = resolve_target_vault(vaults::vault_state(*app_).vault_registry, std::nullopt, second->epoch);
  EXPECT_TRUE(current);
  auto stale = resolve_target_vault(vaults::vault_state(*app_).vault_registry, std::nullopt, first->epoch);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().starts_with("vault-mismatch: ")) << stale.error();

  // Each registration runs its own rebuild, which reports with its own epoch.
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->index_ready_count() == 2; }));
  // The two rebuilds may report in either order, so the new epoch is looked for anywhere in the
  // list.
  const auto reports = sink_->index_ready();
  EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                          [&](const IndexReadyReport& r) { return r.epoch == second->epoch; }));
  auto config = core::read_app_config(app_->state.settings);
  // Opening the same folder twice leaves one recent entry, not two.
  ASSERT_EQ(config.recent_vaults.size(), 1u);
  EXPECT_EQ(config.last_vault, notes);
}

TEST_F(OpenVaultTest, TheRecentListKeepsTheNewestTen) {
  for (int n = 1; n <= 11; ++n) {
    auto opened = open_foreground_vault(*app_, folder("c" + std::to_string(n)));
    ASSERT_TRUE(opened) << opened.error();
  }
  auto config = core::read_app_config(app_->state.settings);
  // Eleven opens overflow the list by one: c11 stands at the front as the newest, and c1, the
  // oldest, has dropped out, which leaves c2 at the back.
  ASSERT_EQ(config.recent_vaults.size(), 10u);
  EXPECT_EQ(config.recent_vaults.front().name, "c11");
  EXPECT_EQ(config.recent_vaults.back().name, "c2");
}

TEST_F(OpenVaultTest, AFolderHoldingAWorkspaceIsRefusedBeforeAnythingIsRegistered) {
  const std::string outer = folder("Outer");
  {
    // Held over the read, the change and the save, so that no other writer taking this lock can
    // slip in between and lose its change. The block ends before the open, which works with the
    // same settings.
    std::lock_guard change(app_->state.settings.config_write_lock);
    auto config = core::read_app_config(app_->state.settings);
    config.workspace_folders.push_back({"https://s", "org", "user", folder("Outer/Team"), "Team"});
    ASSERT_TRUE(core::save_app_config(app_->state.settings, config));
  }
  auto opened = open_foreground_vault(*app_, outer);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("This folder holds the folder for the workspace Team.")) << opened.error();
  // An epoch still at 0 shows that no registration took place, as each one moves the counter on.
  EXPECT_EQ(get_vault_epoch(vaults::vault_state(*app_).vault_registry), 0u);
  EXPECT_TRUE(core::read_app_config(app_->state.settings).recent_vaults.empty());
}

TEST_F(OpenVaultTest, TheSessionGateRefusesBeforeAnythingIsRegistered) {
  const std::string team = folder("Team");
  fs::create_directories(fs::path(team) / ".context");
  // The stream is a temporary that closes at the end of the statement, so the whole file is on
  // disk before the open reads it.
  std::ofstream(fs::path(team) / ".context" / "config.json") << R"({"organizationId":"o1","serverVaultId":"v1"})";
  auto refused = open_foreground_vault(*app_, team);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Sign in to open this channel.");
  EXPECT_EQ(get_vault_epoch(vaults::vault_state(*app_).vault_registry), 0u);
  EXPECT_FALSE(scopes_allow(team));

  // Nothing but the session note changes between the two opens, so the note alone turns the
  // refusal into an open.
  apply_session_note(vaults::vault_state(*app_), SessionNote{"s", true, {}, {}}, std::nullopt, std::nullopt);
  auto opened = open_foreground_vault(*app_, team);
  EXPECT_TRUE(opened) << opened.error();
}

// The page may read an opened channel's files until the last entry of that folder leaves.
TEST_F(OpenVaultTest, ScopeGrantsFollowTheRegistryEntries) {
  const std::string first = folder("First");
  const std::string second = folder("Second");
  ASSERT_TRUE(open_foreground_vault(*app_, first));
  ASSERT_TRUE(open_foreground_vault(*app_, first));  // the replaced entry's grant goes, the new one stays
  EXPECT_TRUE(scopes_allow(fs::path(first) / "notes" / "a.md"));
  // This path begins with the same characters as the open folder but lies in a sibling, so a grant
  // must end at a path separator and not match by plain text prefix.
  EXPECT_FALSE(scopes_allow(first + "-old/a.md"));
  ASSERT_TRUE(open_foreground_vault(*app_, second));
  // The first channel was held only in the foreground, so opening the second takes its entry out
  // and its grant with it.
  EXPECT_FALSE(scopes_allow(fs::path(first) / "a.md"));
  EXPECT_TRUE(scopes_allow(second));
  unregister_vault_folder(vaults::vault_state(*app_).vault_registry, second);
  EXPECT_FALSE(scopes_allow(second));

  // A refused open grants nothing.
  app_->state.app_folders.lock()->push_back(home_ / ".config");
  ASSERT_FALSE(open_foreground_vault(*app_, (home_ / ".config").string()));
  EXPECT_FALSE(scopes_allow(home_ / ".config"));
}

TEST_F(OpenVaultTest, ALocalWorkspaceFolderIsRefusedByItsName) {
  const std::string local = folder("Projects");
  fs::create_directories(fs::path(local) / ".context");
  {
    std::lock_guard change(app_->state.settings.config_write_lock);
    auto config = core::read_app_config(app_->state.settings);
    config.local_workspaces.push_back({local});
    config.local_workspaces.push_back({folder("Unmarked")});
    ASSERT_TRUE(core::save_app_config(app_->state.settings, config));
  }
  // Each call overwrites workspace.json in the same folder and tries the open again, so the
  // answers differ only by the mark. The file is closed before the open reads it.
  auto marked = [&](const std::string& mark) {
    std::ofstream(fs::path(local) / ".context" / "workspace.json") << mark;
    auto opened = open_foreground_vault(*app_, local);
    return opened ? std::string("opened") : opened.error();
  };
  const std::string refused = "This is the folder for the workspace ";
  EXPECT_EQ(marked(R"({"keptOnThisComputer":true,"name":"Home work"})"),
            refused + "Home work. Choose a folder inside it, or another folder.");
  // A name of blanks counts as no name, and the message falls back to the folder's own name,
  // Projects.
  EXPECT_EQ(marked(R"({"keptOnThisComputer":true,"name":"  "})"),
            refused + "Projects. Choose a folder inside it, or another folder.");
  // Not a kept-here mark: the folder is no local workspace.
  EXPECT_EQ(marked(R"({"keptOnThisComputer":"true"})"), "opened");
  // A server id beside the flag also means this is no local workspace, even though the flag itself
  // is a true boolean.
  EXPECT_EQ(marked(R"({"keptOnThisComputer":true,"serverVaultId":"v"})"), "opened");
}

TEST(FreeVaultFolderName, TakesTheFirstFreeNumberAndGivesUpAfter99) {
  // The process id keeps test runs going on at the same time apart, and the removal below clears
  // what an earlier run with the same id may have left.
  const fs::path parent = fs::temp_directory_path() / ("tavlen-free-" + std::to_string(::getpid()));
  fs::remove_all(parent);
  fs::create_directories(parent / "Notes");
  fs::create_directories(parent / "Notes 2");
  EXPECT_EQ(free_vault_folder_name(parent, "Notes"), parent / "Notes 3");
  // Together with the two folders made above, this takes the plain name and every number from 2 to
  // 99, so no candidate is left and the answer is empty.
  for (int n = 3; n <= 99; ++n) fs::create_directories(parent / ("Notes " + std::to_string(n)));
  EXPECT_EQ(free_vault_folder_name(parent, "Notes"), std::nullopt);
  fs::remove_all(parent);
}

TEST(FreeVaultFolderName, ACandidateThatCannotBeAskedAboutCountsAsFree) {
  tavlen::testing::ScratchFolder scratch;
  const fs::path& parent = scratch.path();
  fs::create_symlink("Loop", parent / "Loop");  // its check fails: too many levels of links
  const std::string too_long(300, 'n');         // its check fails: the name is too long
  for (const std::string& name : {std::string("Loop"), too_long}) {
    // The plain name comes back without a number: a failed check is not read as "taken", which
    // would send the search on through the numbers.
    EXPECT_EQ(free_vault_folder_name(parent, name), parent / name) << name.size();
  }
}

}  // namespace
}  // namespace tavlen::vaults

/*
 * Checks how a folder is matched to the sync tool that looks after it. One group of functions
 * works on the path text, comparing it with known folder names under the home folder and with the
 * OneDrive environment variables. The other reads the disk, walking up from a folder in search of
 * an Obsidian core plugin list or a `.git` entry. The disk tests build on one temporary folder, so
 * each expectation depends on the files left by the steps before it.
 */
#include "health/sync_services.h"

#include <gtest/gtest.h>

#include "support/index_fixture.h"
#include "support/settings_env.h"

namespace tavlen::health {
namespace {

TEST(SyncServices, NamesTheServiceFromThePathAlone) {
  const std::filesystem::path home = "/home/ana";
  struct Case {
    const char* path;
    std::optional<std::string> want;
  };
  // Names match without regard to case and with either slash, but as whole components: a suffix
  // after `OneDrive` needs a hyphen or a spaced hyphen, so `OneDriveX` and `OneDrive_old` give
  // nothing. The path is not normalized, so `x/../Dropbox` is judged by `x`.
  const Case cases[] = {
      {"/home/ana/Library/Mobile Documents/x", "iCloud Drive"},
      {"/home/ana/library/mobile documents", "iCloud Drive"},
      {"/home/ana/Library/CloudStorage/Dropbox-Work/v", "Dropbox"},
      {"/home/ana/Library/CloudStorage/GoogleDrive-ana@x/v", "Google Drive"},
      {"/home/ana/Library/CloudStorage/OneDrive/v", "OneDrive"},
      {"/home/ana/Library/CloudStorage/Box-1", "a file-sync service"},
      {"/home/ana/Library/CloudStorage", std::nullopt},
      {"/home/ana/Dropbox/tavlen Vaults", "Dropbox"},
      {"/home/ana\\DROPBOX\\notes", "Dropbox"},
      {"/home/ana/x/../Dropbox/notes", std::nullopt},
      {"/home/ana/Google Drive/v", "Google Drive"},
      {"/home/ana/My Drive", "Google Drive"},
      {"/home/ana/OneDrive - Team/v", "OneDrive"},
      {"/home/ana/onedrive-personal", "OneDrive"},
      {"/home/ana/OneDriveX/v", std::nullopt},
      {"/home/ana/OneDrive_old", std::nullopt},
      {"/home/ana/Documents/v", std::nullopt},
      {"/home/anna/Dropbox", std::nullopt},
      {"/home/ana", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_sync_service(c.path, home, false), c.want) << c.path;
  // With the last argument true, a path under Desktop counts as iCloud Drive.
  EXPECT_EQ(detect_sync_service("/home/ana/Desktop/v", home, true), "iCloud Drive");
  // The component keeps its own spelling, and a trailing slash on the home folder makes no
  // difference.
  EXPECT_EQ(first_component_under("/home/ana/ONEDRIVE/x", "/home/ana/"), "ONEDRIVE");
}

TEST(SyncServices, OneDriveVariablesAndTheSettlingTest) {
  testing::SettingsEnv env;  // clears the OneDrive variables
  testing::EnvGuard empty("OneDrive", "");
  testing::EnvGuard business("OneDriveCommercial", "/mnt/Business");
  EXPECT_EQ(detect_onedrive_folder("/mnt/business/Vaults"), "OneDrive");
  // `/mnt/Businesses` starts with the same text as the variable's folder but is a different
  // component, so a plain prefix test would be wrong here.
  EXPECT_EQ(detect_onedrive_folder("/mnt/Businesses/Vaults"), std::nullopt);
  // The returned predicate is bound to the home folder and joins both rules: the first path
  // matches through the variable, the second through its folder name under home.
  auto in_synced = is_sync_service_path("/home/ana");
  EXPECT_TRUE(in_synced("/mnt/Business/x"));
  EXPECT_TRUE(in_synced("/home/ana/Dropbox/x"));
  EXPECT_FALSE(in_synced("/home/ana/Documents/x"));
}

TEST(SyncServices, ObsidianSyncBeforeGitUpToTheStopFolder) {
  index::testing::TempChannel t;
  const auto plugins = [&](const std::string& folder, const std::string& text) {
    t.write(folder + "/.obsidian/core-plugins.json", text);
  };
  struct Case {
    const char* text;
    bool sync;
  };
  // Sync is on when the array holds the exact string `sync` or the object maps it to a real
  // `true`; the string `"true"` does not count, nor does a list behind a byte order mark.
  const Case cases[] = {
      {"[\"file-explorer\", \"sync\"]", true}, {" {\"a\": 1, \"sync\": true} ", true},
      {"{\"sync\": false}", false},            {"{\"sync\": \"true\"}", false},
      {"[\"Sync\"]", false},                   {"", false},
      {"\xEF\xBB\xBF[\"sync\"]", false},
  };
  for (const Case& c : cases) {
    plugins("v", c.text);
    EXPECT_EQ(detect_obsidian_or_git(t.path("v/notes"), std::nullopt),
              c.sync ? std::optional<std::string>("Obsidian Sync") : std::nullopt)
        << c.text;
  }
  // The loop's last text counts as no Sync, so the new `.git` folder is the only marker left to
  // find.
  std::filesystem::create_directories(t.path("v/notes/.git"));
  EXPECT_EQ(detect_obsidian_or_git(t.path("v/notes"), std::nullopt), "git");
  plugins("v", "[\"sync\"]");
  EXPECT_EQ(detect_obsidian_or_git(t.path("v/notes"), std::nullopt), "Obsidian Sync");
  // Stopping at `v` keeps its plugin list out of the walk, which leaves the `.git` in `v/notes`.
  EXPECT_EQ(detect_obsidian_or_git(t.path("v/notes"), t.path("v")), "git");
  // When the start is also the stop, nothing is examined, not even the start's own `.git`.
  EXPECT_EQ(detect_obsidian_or_git(t.path("v/notes"), t.path("v/notes")), std::nullopt);
  t.write("w/.git", "gitdir: elsewhere\n");
  // The start folder need not exist: the walk climbs past the missing levels to `w`.
  EXPECT_EQ(detect_obsidian_or_git(t.path("w/missing/folder"), t.root()), "git");
}

}  // namespace
}  // namespace tavlen::health

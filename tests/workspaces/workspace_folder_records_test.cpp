/*
 * Checks the functions that work out workspace-folder settings, using made-up paths and values
 * built in place, so no folder is touched. Paths are moved from the old folder to the new one by
 * whole components, and a rename applies that move to the saved paths as well as updating the
 * records of its key. The last test covers the lists of folders that a new choice is checked
 * against.
 */
#include "workspaces/workspace_folder_records.h"

#include <gtest/gtest.h>

namespace tavlen::workspaces {
namespace {

using namespace tavlen::core;  // the settings record and store

TEST(WorkspaceFolderRecords, RebasePathComparesWholeComponents) {
  struct Case {
    const char* path;
    std::optional<std::string> want;
  };
  // Repeated slashes, "." and a closing slash are dropped before comparing. "/work/Acme Old"
  // starts with the same letters but is another component, so it gives no result, and neither does
  // a different case or a relative path.
  const Case cases[] = {
      {"/work/Acme", "/work/Acme 2"},
      {"/work/Acme/", "/work/Acme 2"},
      {"/work//Acme/./Notes", "/work/Acme 2/Notes"},
      {"/work/Acme/Notes/deep", "/work/Acme 2/Notes/deep"},
      {"/work/Acme Old/Notes", std::nullopt},
      {"/work/acme/Notes", std::nullopt},
      {"/work", std::nullopt},
      {"work/Acme", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workspaces::rebase_path(c.path, "/work/Acme", "/work/Acme 2"), c.want) << c.path;
  }
  // A byte that is not valid UTF-8 comes out as U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(workspaces::rebase_path("/a/\xFF/b", "/a", "/z"), "/z/\xEF\xBF\xBD/b");
}

TEST(WorkspaceFolderRecords, RenameFollowsTheFolderForEveryMatchingRecord) {
  // Records 0 and 2 match the key, since blanks and case in the server don't count; record 2 gets
  // the new path although it pointed elsewhere. Record 1 has another account and record 3 another
  // org id, whose case does count, so both keep the old path.
  core::AppConfig c;
  c.workspace_folders = {{"https://s.example", "o1", "u1", "/work/Acme", "Old name"},
                         {"https://s.example", "o1", "u2", "/work/Acme", std::nullopt},
                         {" HTTPS://S.EXAMPLE\t", "o1", "u1", "/elsewhere", std::nullopt},
                         {"https://s.example", "O1", "u1", "/work/Acme", std::nullopt}};
  c.recent_vaults = {{"/work/Acme/Notes", "Notes", 3}, {"/work/Acme Old/Notes", "Notes", 4}};
  c.last_vault = "/work/Acme";
  c.vaults_root = "/work/Acme/root";
  c.previous_vaults_roots = {"/work/Acme/p", "/other"};
  c.local_workspaces = {{"/work/Acme/local"}};

  // Starting from a copy means that whatever is not changed below must stay as it was,
  // local_workspaces included.
  AppConfig want = c;
  want.workspace_folders[0].path = "/work/Acme 2";
  want.workspace_folders[0].org_name = "  Acme  ";
  want.workspace_folders[2].path = "/work/Acme 2";
  want.workspace_folders[2].org_name = "  Acme  ";
  want.recent_vaults[0].path = "/work/Acme 2/Notes";
  want.last_vault = "/work/Acme 2";
  want.vaults_root = "/work/Acme 2/root";
  want.previous_vaults_roots = {"/work/Acme 2/p", "/other"};

  workspaces::rename_workspace_folder_record(c, {"https://s.example ", "o1", "u1", "  Acme  "}, "/work/Acme", "/work/Acme 2");
  EXPECT_EQ(c, want);

  // A blank name leaves the recorded names alone.
  rename_workspace_folder_record(c, {"https://s.example", "o1", "u1", " \u3000\t"}, "/work/Acme 2", "/work/Acme 3");
  // The ideographic space U+3000 counts as blank too. The path still moves on to "Acme 3".
  EXPECT_EQ(c.workspace_folders[0].org_name, "  Acme  ");
  EXPECT_EQ(c.workspace_folders[0].path, "/work/Acme 3");
}

TEST(WorkspaceFolderRecords, ChoiceLeavesOutTheLocalWorkspaceThatSyncsToTheKey) {
  core::AppConfig c;
  c.recent_vaults = {{"/v/B", "B", 2}, {"/v/A", "A", 1}};
  // Only the first entry has the key's server and org, so only /l/mine is left out. "O1" is a
  // different org from "o1".
  const std::vector<records::LocalWorkspace> local = {
      {"Mine", "/l/mine", {}, records::SyncingTo{" HTTPS://S.example ", "o1"}, 0, 0},
      {"Other org", "/l/other", {}, records::SyncingTo{"https://s.example", "O1"}, 0, 0},
      {"Other server", "/l/server", {}, records::SyncingTo{"https://t.example", "o1"}, 0, 0},
      {"Not syncing", "/l/plain", {}, std::nullopt, 0, 0}};
  auto choice = workspaces::workspace_folder_choice(c, {"https://s.example", "o1", "u1", std::nullopt}, local);
  EXPECT_EQ(choice.channel_folders, (std::vector<std::string>{"/v/B", "/v/A"}));
  EXPECT_EQ(choice.other_workspace_folders, (std::vector<std::string>{"/l/other", "/l/server", "/l/plain"}));
}

}  // namespace
}  // namespace tavlen::workspaces

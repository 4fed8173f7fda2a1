// The workspace-folder commands called as the dispatcher calls them, on a real settings folder and
// real folders: choosing a folder, and renaming it with its refusals, its journal and its put-back.
#include "workspaces/rename_workspace_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/settings.h"
#include "core/state.h"
#include "json/reader.h"
#include "support/handler_call.h"
#include "support/settings_env.h"
#include "workspaces/rename_journal.h"
#include "workspaces/workspace_folder_commands.h"
#include "workspaces/workspace_folder_records.h"

namespace tavlen::workspaces {
namespace {

namespace fs = std::filesystem;

using testing::call_handler;

// Each test gets its own settings folder holding two records that differ in org id, name and path.
// Only Acme/Notes is made on disk; Beta is a record without a folder, so a refusal that mentions
// Beta must come from the settings and not from a look at the disk. The members are built in the
// order they stand: env gives work its root, and work gives acme its parent.
struct RenameFixture {
  testing::SettingsEnv env;
  fs::path work = env.root() / "work";
  fs::path acme = work / "Acme";
  core::Managed app;

  RenameFixture() {
    fs::create_directories(acme / "Notes");
    core::AppConfig config;
    config.workspace_folders = {{"https://sync.example", "org1", "u1", acme.string(), "Acme"},
                                {"https://sync.example", "org2", "u1", (work / "Beta").string(), "Beta"}};
    config.recent_vaults = {{(acme / "Notes").string(), "Notes", 1}};
    config.last_vault = (acme / "Notes").string();
    // The guard lasts until the constructor ends, so the write lock is held for the save and is
    // free again before a test calls a command.
    std::lock_guard change(app.state.settings.config_write_lock);
    // EXPECT is used because a fatal ASSERT returns from its function and can't stand in a
    // constructor.
    EXPECT_TRUE(core::save_app_config(app.state.settings, config));
  }

  // org_name is the name sent in the key, not the one recorded for the folder. By default the key
  // says "Acme Two" while the record says "Acme", so a rename also shows which of the two ends up
  // in the settings.
  core::Answer rename(const std::string& new_name, const std::string& org_name = "Acme Two") {
    std::string args = R"({"key":{"server":"https://sync.example","orgId":"org1","accountUserId":"u1","orgName":)";
    // The text before it ends at the colon, so append_string supplies the quotes as well as the
    // escapes. Names with a backslash or a NUL therefore reach the command as they were given.
    json::append_string(args, org_name);
    args += R"(},"newName":)";
    json::append_string(args, new_name);
    args += "}";
    return call_handler(app, &rename_workspace_folder_command, "rename_workspace_folder", args);
  }

  // Reads through the settings store on every call, so a check sees what the command left there
  // and not the config built above.
  core::AppConfig settings() { return core::read_app_config(app.state.settings); }
};

// Spells the whole reply, so a comparison also fixes the order of its keys. For example, (false,
// "/w", "no") gives {"renamed":false,"path":"/w","reason":"no"}.
std::string folder_rename(bool renamed, const std::string& path, const std::optional<std::string>& reason) {
  std::string out = std::string(R"({"renamed":)") + (renamed ? "true" : "false") + R"(,"path":)";
  json::append_string(out, path);
  out += R"(,"reason":)";
  // Without a reason the key stays in the reply with null as its value.
  if (reason) json::append_string(out, *reason);
  else out += "null";
  return out + "}";
}

// The folder is accepted because it matches the recorded name "Acme"; the key's "Acme Two" takes
// the record's place only once the rename has gone through.
TEST(RenameWorkspaceFolder, RenamesTheFolderAndTheSettingsFollow) {
  RenameFixture f;
  auto answer = f.rename("Acme Two");
  ASSERT_EQ(answer.kind, core::Answer::Kind::json) << answer.data;
  EXPECT_EQ(answer.data, folder_rename(true, (f.work / "Acme Two").string(), std::nullopt));
  EXPECT_TRUE(fs::is_directory(f.work / "Acme Two/Notes"));
  EXPECT_FALSE(fs::exists(f.acme));
  const auto config = f.settings();
  EXPECT_EQ(config.workspace_folders[0].path, (f.work / "Acme Two").string());
  EXPECT_EQ(config.workspace_folders[0].org_name, "Acme Two");
  // Beta lies beside the renamed folder, not in it, so its record must keep its path.
  EXPECT_EQ(config.workspace_folders[1].path, (f.work / "Beta").string());
  // Saved paths below the folder move with it: work/Acme/Notes becomes work/Acme Two/Notes.
  EXPECT_EQ(config.recent_vaults[0].path, (f.work / "Acme Two/Notes").string());
  EXPECT_EQ(config.last_vault, (f.work / "Acme Two/Notes").string());
  // A finished rename has to remove its journal, since one that stays behind blocks the next
  // rename.
  EXPECT_FALSE(fs::exists(f.env.journal_file()));
  // The folder is now named for "Acme Two": a later rename goes from that name.
  EXPECT_EQ(f.rename("Acme Two").data, folder_rename(false, (f.work / "Acme Two").string(), std::nullopt));
}

TEST(RenameWorkspaceFolder, RefusalsLeaveEverythingAsItWas) {
  RenameFixture f;
  // Taken is asked for in its exact spelling, and upper as UPPER. The second is found only when
  // letter case is ignored, and its refusal gives the name as it is on disk.
  fs::create_directories(f.work / "Taken");
  fs::create_directories(f.work / "upper");
  const std::string acme = f.acme.string();
  struct Case {
    std::string new_name;
    std::string reason;
  };
  // Both slashes count as separators on every platform. An empty name and "." get the same answer
  // as a path, while ".." is refused as a name. The NUL case passes its length, 5, because a
  // string built from the bare literal would stop after "nul".
  const std::vector<Case> cases{
      {"a/b", "A workspace's folder is renamed where it is, never moved."},
      {"a\\b", "A workspace's folder is renamed where it is, never moved."},
      {"..\\x", "A workspace's folder is renamed where it is, never moved."},
      {"", "A workspace's folder is renamed where it is, never moved."},
      {".", "A workspace's folder is renamed where it is, never moved."},
      {"..", "That is not a name a folder can have."},
      {std::string("nul\0l", 5), "A folder's name can't hold that character."},
      {"what?", "A folder's name can't hold that character."},
      {"ends.", "A folder's name can't start with a dot, or end with a space or a dot."},
      {"Taken", "There is already a folder called Taken beside it."},
      {"UPPER", "There is already a folder called upper beside it, and a folder's name is the same in any case."},
      {"Beta", "That is another workspace's folder, or inside it. Each workspace has a folder of its own."},
  };
  for (const auto& c : cases) {
    auto answer = f.rename(c.new_name);
    // A refused rename is still an ordinary JSON answer; the refusal is in its reason. The cases
    // share one fixture, so a case that did rename the folder would upset those after it too.
    ASSERT_EQ(answer.kind, core::Answer::Kind::json) << answer.data;
    EXPECT_EQ(answer.data, folder_rename(false, acme, c.reason)) << c.new_name;
  }
  EXPECT_TRUE(fs::is_directory(f.acme));
  EXPECT_EQ(f.settings().workspace_folders[0].path, acme);
  EXPECT_FALSE(fs::exists(f.env.journal_file()));

  // A journal left by an earlier run blocks every rename until the next start.
  std::ofstream(f.env.journal_file()) << "left over";
  // "New" would pass the name rules, so this refusal comes from the journal file alone, even
  // though its text was not written by write_rename_journal.
  EXPECT_EQ(f.rename("New").data,
            folder_rename(false, acme, "An earlier rename has not been settled yet. Restart the app, then try again."));
  EXPECT_TRUE(fs::is_directory(f.acme));
}

// Takes one workspace through three states: a folder with another name, no folder, and no record.
// The answer gives the recorded path in the first two and an empty path in the last.
TEST(RenameWorkspaceFolder, OnlyAFolderTheAppNamedIsRenamed) {
  RenameFixture f;
  fs::rename(f.acme, f.work / "Mine");
  core::AppConfig config = f.settings();
  // Only the path changes. The record keeps the name "Acme", which "Mine" can't have been made
  // from.
  config.workspace_folders[0].path = (f.work / "Mine").string();
  ASSERT_TRUE(core::save_app_config(f.app.state.settings, config));
  EXPECT_EQ(f.rename("Acme 2").data, folder_rename(false, (f.work / "Mine").string(),
                                                   "This folder was not named by the app, so it is not renamed here."));
  // fs::remove deletes a folder only when it is empty, so Notes has to go before Mine.
  fs::remove(f.work / "Mine/Notes");
  fs::remove(f.work / "Mine");
  // The name still doesn't match, yet the answer is now about the missing folder, so that check
  // comes before the one on the name.
  EXPECT_EQ(f.rename("Acme 2").data,
            folder_rename(false, (f.work / "Mine").string(),
                          "The workspace's folder is not there as a folder, so it was not renamed."));
  config.workspace_folders.erase(config.workspace_folders.begin());
  ASSERT_TRUE(core::save_app_config(f.app.state.settings, config));
  EXPECT_EQ(f.rename("Acme 2").data,
            folder_rename(false, "", "This folder is not the one recorded for the workspace on this computer."));
}

TEST(RenameWorkspaceFolder, ACaseOnlyRenameNeverReplacesAnotherFolder) {
  RenameFixture f;
  // Acme is the only folder that equals ACME when case is ignored, and a folder must not count as
  // its own rival. The key also says "ACME", so the record then matches the folder and the second
  // rename gets past the check that the app named it.
  auto answer = f.rename("ACME", "ACME");
  ASSERT_EQ(answer.kind, core::Answer::Kind::json);
  EXPECT_EQ(answer.data, folder_rename(true, (f.work / "ACME").string(), std::nullopt));
  EXPECT_TRUE(fs::is_directory(f.work / "ACME/Notes"));

  // A folder made under the new name after the checks is never replaced: the seam makes one at
  // the last step before the rename.
  static fs::path made_meanwhile;
  // The lambda captures nothing and reaches the path through a static, which is set here before
  // the seam is installed.
  made_meanwhile = f.work / "acme";
  install_rename_step_seam([](int step) {
    if (step == 22) fs::create_directories(made_meanwhile / "theirs");
  });
  answer = f.rename("acme", "ACME");
  // The seam is taken out before the checks, so a failed check can't leave it in place for later
  // tests.
  install_rename_step_seam(nullptr);
  EXPECT_EQ(answer.data, folder_rename(false, (f.work / "ACME").string(), "There is already a folder called acme beside it."));
  // The child folders tell the two apart: "theirs" is still in acme and "Notes" in ACME. Both
  // names can exist side by side only where the file system keeps letter case apart.
  EXPECT_TRUE(fs::is_directory(f.work / "acme/theirs"));
  EXPECT_TRUE(fs::is_directory(f.work / "ACME/Notes"));
  EXPECT_FALSE(fs::exists(f.env.journal_file()));
}

TEST(RenameWorkspaceFolder, AFailedSaveBringsTheFolderBack) {
  RenameFixture f;
  static fs::path config_file;
  config_file = f.env.config_file();
  // After the journal is written, a folder takes the settings file's place: the save fails.
  install_rename_step_seam([](int step) {
    if (step != 22) return;
    // The file has to go first, because a folder can't be made where a file stands. The child
    // folder keeps the new one from being empty, so it can't simply be replaced by a file.
    fs::remove(config_file);
    fs::create_directories(config_file / "in the way");
  });
  auto answer = f.rename("Acme 2");
  install_rename_step_seam(nullptr);
  ASSERT_EQ(answer.kind, core::Answer::Kind::json) << answer.data;
  auto reply = json::parse(answer.data);
  ASSERT_TRUE(reply);
  // The reply is parsed here because the end of its reason depends on the settings path and the
  // system's error; only the fixed start of that sentence is compared.
  EXPECT_EQ(reply->find("renamed")->as_bool(), false);
  EXPECT_EQ(reply->find("path")->as_string(), f.acme.string());
  EXPECT_TRUE(std::string(reply->find("reason")->as_string().value_or(""))
                  .starts_with("The folder was not renamed: the settings could not be saved (couldn't write the settings file "))
      << answer.data;
  EXPECT_TRUE(fs::is_directory(f.acme / "Notes"));
  EXPECT_FALSE(fs::exists(f.work / "Acme 2"));
  // The settings file is a folder by now, so this path can't have been read from it. A failed save
  // must not leave the new path in what the store hands out.
  EXPECT_EQ(f.settings().workspace_folders[0].path, f.acme.string());
  // Once the folder is back under its old name nothing is left to settle, so the journal must be
  // gone here too.
  EXPECT_FALSE(fs::exists(f.env.journal_file()));
}

// Both arguments are wrong, since key is missing and newName is a number. The error names key,
// which shows the order in which they are read.
TEST(RenameWorkspaceFolder, ArgumentsAreReadKeyFirst) {
  RenameFixture f;
  auto answer = call_handler(f.app, &rename_workspace_folder_command, "rename_workspace_folder", R"({"newName":3})");
  EXPECT_EQ(answer.data,
            "invalid args `key` for command `rename_workspace_folder`: command rename_workspace_folder missing required key key");
}

TEST(WorkspaceFolderCommands, SetListAndGet) {
  RenameFixture f;
  const std::string chosen = (f.work / "Gamma").string();
  // The blanks and the closing slash must not matter when the server is compared later. The blanks
  // in " G " are part of the name and come back unchanged.
  const std::string key = R"({"server":" https://sync.example/ ","orgId":"org3","accountUserId":"u1","orgName":" G "})";
  auto set = call_handler(f.app, &set_workspace_folder_command, "set_workspace_folder",
                  std::string(R"({"key":)") + key + R"(,"path":")" + chosen + R"("})");
  ASSERT_EQ(set.kind, core::Answer::Kind::json) << set.data;
  EXPECT_EQ(set.data, "null");
  // Gamma did not exist before, so the command itself made it.
  EXPECT_TRUE(fs::is_directory(chosen));
  auto list = call_handler(f.app, &list_workspace_folders_command, "list_workspace_folders", "{}");
  // The list keeps the order of the records. The fixture's two paths come back as they were saved,
  // while the chosen one was stored in its canonical form.
  EXPECT_EQ(list.data, R"([")" + f.acme.string() + R"(",")" + (f.work / "Beta").string() + R"(",")" +
                           fs::canonical(chosen).string() + R"("])");
  // The server is in capitals without the slash, and orgName is left out; the record is still
  // found by server, org and account.
  const std::string asked = R"({"key":{"server":"HTTPS://SYNC.EXAMPLE","orgId":"org3","accountUserId":"u1"}})";
  EXPECT_EQ(call_handler(f.app, &get_workspace_folder_command, "get_workspace_folder", asked).data,
            "\"" + fs::canonical(chosen).string() + "\"");
  EXPECT_EQ(call_handler(f.app, &get_workspace_folder_name_command, "get_workspace_folder_name", asked).data, "\" G \"");
  const std::string other_account = R"({"key":{"server":"https://sync.example","orgId":"org3","accountUserId":"u2"}})";
  EXPECT_EQ(call_handler(f.app, &get_workspace_folder_command, "get_workspace_folder", other_account).data, "null");

  // A refusal answers the sentence and leaves the settings alone.
  auto refused = call_handler(f.app, &set_workspace_folder_command, "set_workspace_folder",
                      std::string(R"({"key":)") + key + R"(,"path":")" + (f.acme / "Notes").string() + R"("})");
  // Unlike a rename, a refused choice is an error answer.
  EXPECT_EQ(refused.kind, core::Answer::Kind::error);
  // Acme/Notes is a channel through the recent list and also lies inside Acme's folder. Both rules
  // would refuse it, and the channel's sentence is the one given.
  EXPECT_EQ(refused.data, "That is a channel's folder, or inside one. A workspace's folder holds its channels, so "
                          "choose a folder that is not one.");
  EXPECT_EQ(f.settings().workspace_folders.size(), 3u);
}

TEST(WorkspaceFolderCommands, ALocalWorkspaceSyncingToTheSameWorkspaceMayBeChosen) {
  RenameFixture f;
  const fs::path local = f.work / "Local";
  fs::create_directories(local / ".context");
  std::ofstream(local / ".context/workspace.json")
      << R"({"keptOnThisComputer":true,"syncingTo":{"server":"HTTPS://sync.example/","orgId":"org9"}})";
  core::AppConfig config = f.settings();
  config.local_workspaces = {{local.string()}};
  // org9 is the org named in workspace.json, with a server that differs only in case and a slash,
  // so its key may take the folder. org8 is an org the local workspace doesn't sync to, and is
  // refused.
  const records::WorkspaceKey same{"https://sync.example", "org9", "u1", std::nullopt};
  const records::WorkspaceKey other{"https://sync.example", "org8", "u1", std::nullopt};
  EXPECT_TRUE(set_workspace_folder_record(config, same, local.string(), std::nullopt));
  auto refused = set_workspace_folder_record(config, other, local.string(), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "That is another workspace's folder, or inside it. Each workspace has a folder of its own.");
}

// The journal is written only into a folder that exists; a missing one gives an error and is not
// made along the way.
TEST(RenameJournal, NeedsTheSettingsFolder) {
  testing::ScratchFolder s;
  auto written = write_rename_journal(s / "missing" / kRenameJournalFileName, {}, "/a", "/b");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            "the folder for the journal is not there");
  EXPECT_FALSE(fs::exists(s / "missing"));
  ASSERT_TRUE(write_rename_journal(s / kRenameJournalFileName, {"s", "o", "u", "N"}, "/a", "/b"));
  // The key comes before the two paths in the call but after them in Journal, so the round trip
  // also shows that the old and new path are not swapped.
  EXPECT_EQ(read_rename_journal(s / kRenameJournalFileName), (Journal{"/a", "/b", {"s", "o", "u", "N"}}));
}

}  // namespace
}  // namespace tavlen::workspaces

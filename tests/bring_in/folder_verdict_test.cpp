/*
 * Tests the judgement on whether a folder may be turned into a channel. The fixture lays out a
 * home folder, a workspaces folder, a settings folder and one synced channel under a scratch root,
 * and `check` packs them into the inputs of `check_bring_in_folder`. An answer carries either a
 * refusal or a census with a sync tool, except that a workspace folder is refused with its census
 * attached. The ceilings are tested through `bring_in_verdict` directly, where small limits can be
 * passed in.
 */
#include "bring_in/folder_verdict.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/file_rights.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::bring_in {
namespace {
namespace fs = std::filesystem;
using records::InTheWay;
using testing::write_text;

// The explicit length of 16 keeps the zero byte that ends the SQLite header; built from the bare
// literal, the string would stop before it.
const std::string kIndex = std::string("SQLite format 3\0", 16) + "pages";

// Shared layout and inputs for the verdict tests. The path members are initialised from one
// another, so their order of declaration matters: `root_` needs `scratch_`, `home_` needs `root_`,
// and `known_` needs `home_`. Tests may change `known_` and `settings_` before they call `check`.
class FolderVerdict : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* own : {"Downloads", "Documents"}) fs::create_directories(home_ / own);
    fs::create_directories(vaults_root_);
    fs::create_directories(settings_folder_);
    // The non-empty server id makes this a synced channel; `known_` lists it as well.
    write_text(home_ / "synced" / ".context" / "config.json", R"({"serverVaultId":"v1"})");
  }

  BringInCheck check(const fs::path& folder, std::optional<std::string> accept = std::nullopt,
                     bool own_folders = true) {
    BringInInputs inputs;
    inputs.settings = settings_;
    inputs.folder = folder;
    inputs.vaults_root = vaults_root_;
    inputs.home = home_;
    inputs.known = known_;
    inputs.accept_vault = std::move(accept);
    // Passing false leaves the list empty, which switches off the guard for the app's own folders.
    if (own_folders) inputs.app_folders = {settings_folder_};
    return check_bring_in_folder(inputs);
  }

  testing::ScratchFolder scratch_;
  // Answers carry resolved paths, so the expected ones must start from a resolved root in case the
  // scratch path goes through a link.
  const fs::path root_ = fs::canonical(scratch_.path());
  const fs::path home_ = root_ / "home";
  const fs::path vaults_root_ = home_ / "tavlen Vaults";
  const fs::path settings_folder_ = root_ / "config" / "com.orvek.tavlen";
  std::vector<fs::path> known_ = {home_ / "synced"};
  core::AppConfig settings_;
};

TEST_F(FolderVerdict, RefusalsInTheirOrder) {
  write_text(root_ / "file", "x");
  write_text(home_ / "unknown" / ".context" / "config.json", R"({"docs":{}})");
  fs::create_directories(home_ / "unknown" / "inner");
  fs::create_directories(home_ / "synced" / "inner");
  write_text(home_ / "foreign" / ".context", "not a folder");
  write_text(home_ / "broken" / ".context" / "config.json", "{");
  // The index stands beside a record that is not valid JSON, and the expected refusal is about the
  // unreadable record, not about a .context the app did not make.
  write_text(home_ / "broken" / ".context" / "index.sqlite", kIndex);
  write_text(home_ / "holder" / "A" / ".context" / "config.json", R"({"serverVaultId":"a"})");
  write_text(home_ / "holder" / "A" / "n.md", "n");
  write_text(home_ / "holder" / "B" / ".context" / "config.json", "{}");
  fs::create_directories(home_ / "big");
  // One file more than the 20,000 named in the refusal. They can stay empty because the entries
  // are what is counted.
  for (int i = 0; i < 20'001; ++i) {
    int fd = ::open((home_ / "big" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }

  struct Case {
    fs::path folder;
    std::string refusal;
    bool own_folders = true;  // "/" holds them all
  };
  // Several folders fit more than one refusal, and the text expected fixes which comes first.
  // `root_` holds the home folder and the settings folder, and the settings win. `home_` holds the
  // workspaces folder, and home wins. "unknown" is not in `known_`, so its inner folder is refused
  // because of the record found above it. In "holder", A has a server id and is named as a
  // channel, B has none and is named as left behind.
  const Case cases[] = {
      {settings_folder_, "This is the folder where Tavlen keeps its own settings, so it can't be a channel's "
                         "folder. Choose another folder."},
      {"relative/path", "There is no folder there."},
      {root_ / "missing", "There is no folder there."},
      {root_ / "file", "There is no folder there."},
      {"/", "It is the top of a disk.", false},
      {home_, "It is your home folder, or holds it."},
      {root_, "This folder holds the folder where Tavlen keeps its own settings, so it can't be a channel's "
                "folder. Choose a folder inside it, or another folder."},
      {vaults_root_, "It is the folder your workspaces live in, or holds it."},
      {home_ / "synced" / "inner", "It is inside another channel's folder."},
      {home_ / "unknown" / "inner", "It is inside another channel's folder."},
      {home_ / "Downloads", "That is one of your computer's own folders (Downloads), so it can't be turned into "
                            "a channel. Pick a folder inside it instead."},
      {"/etc", "That is one of the system's own folders (/etc), so it can't be turned into a channel."},
      {home_ / "foreign", "It has a folder named .context that this app did not make, and the app keeps its own "
                          "files there."},
      {home_ / "broken", "Its channel record cannot be read."},
      {home_ / "synced", "It is already the folder of a synced channel."},
      {home_ / "holder", "Another channel's folder is inside it: " + (home_ / "holder" / "A").string() +
                             ". Files left behind by a channel are inside it: " +
                             (home_ / "holder" / "B").string() + "."},
      {home_ / "big", "It is too large to check: it holds more than 20,000 files and folders."},
  };
  for (const auto& c : cases) {
    BringInCheck answer = check(c.folder, std::nullopt, c.own_folders);
    EXPECT_EQ(answer.refusal.value_or("(none)"), c.refusal) << c.folder;
    // These refusals come without a census or sync tool, even the last one, where the counting
    // itself hit its limit.
    EXPECT_FALSE(answer.census.has_value()) << c.folder;
    EXPECT_FALSE(answer.sync_tool.has_value()) << c.folder;
  }
  // With no folder to resolve, the path comes back as it was given.
  EXPECT_EQ(check("relative/path").path, "relative/path");
  if (::geteuid() == 0) {  // only root can give a folder away; the owner test itself is tested apart
    fs::create_directories(home_ / "theirs");
    ASSERT_EQ(::chown((home_ / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(check(home_ / "theirs").refusal,
              "That folder belongs to another user of this computer, so it can't be turned into a channel.");
  }
  BringInCheck holder = check(home_ / "holder");
  EXPECT_EQ(holder.path, (home_ / "holder").string());
  // The flag tells a live channel (true) from a leftover (false).
  EXPECT_EQ(holder.in_the_way, (std::vector<InTheWay>{{(home_ / "holder" / "A").string(), true},
                                                      {(home_ / "holder" / "B").string(), false}}));
}

TEST_F(FolderVerdict, JudgedFoldersCarryTheirCensusAndSyncTool) {
  write_text(home_ / "git" / "a.md", "a");
  fs::create_directories(home_ / "git" / ".git");
  write_text(home_ / "obs" / ".obsidian" / "core-plugins.json", R"(["sync"])");
  // An app-made .context (its index) without a record: the census runs.
  write_text(home_ / "plain" / ".context" / "index.sqlite", kIndex);
  write_text(home_ / "plain" / "p.png", "png");
  // Lies outside the home folder but leads into it, so the answer must be about the resolved
  // folder.
  fs::create_directory_symlink(home_ / "plain", root_ / "via");

  BringInCheck git = check(home_ / "git");
  // The message is evaluated only when the expectation fails, which is when `refusal` holds a
  // value to dereference.
  EXPECT_FALSE(git.refusal.has_value()) << *git.refusal;
  ASSERT_TRUE(git.census.has_value());
  EXPECT_EQ(git.census->notes, 1u);
  EXPECT_EQ(git.sync_tool, "git");
  EXPECT_EQ(check(home_ / "obs").sync_tool, "Obsidian Sync");

  BringInCheck via = check(root_ / "via");
  EXPECT_EQ(via.path, (home_ / "plain").string());
  EXPECT_FALSE(via.refusal.has_value());
  ASSERT_TRUE(via.census.has_value());
  EXPECT_EQ(via.census->pictures, 1u);
  EXPECT_FALSE(via.sync_tool.has_value());

  // The synced channel's own id accepts its folder without a census; another id does not.
  BringInCheck accepted = check(home_ / "synced", "v1");
  EXPECT_FALSE(accepted.refusal.has_value());
  EXPECT_FALSE(accepted.census.has_value());
  EXPECT_EQ(check(home_ / "synced", "v2").refusal, "It is already the folder of a synced channel.");
}

TEST_F(FolderVerdict, WorkspaceRefusalRidesOnTheJudgedAnswer) {
  write_text(home_ / "ws" / "a.md", "a");
  // The workspace's folder is the very folder being checked, and its name ends up in the refusal.
  settings_.workspace_folders.push_back({"https://s", "o1", "u1", (home_ / "ws").string(), "Team"});
  BringInCheck answer = check(home_ / "ws");
  EXPECT_EQ(answer.refusal, "This is the folder for the workspace Team. Choose a folder inside it, or another folder.");
  // Unlike the other refusals, this one leaves the census in the answer.
  ASSERT_TRUE(answer.census.has_value());
  EXPECT_EQ(answer.census->notes, 1u);
  // A refusal of the verdict's own wins.
  write_text(home_ / "ws" / ".context", "x");
  // `rfind` with position 0 can match only at the start, so 0 means the refusal begins with this
  // text.
  EXPECT_EQ(check(home_ / "ws").refusal->rfind("It has a folder named .context", 0), 0u);
}

TEST_F(FolderVerdict, KnownChannelsInsideAreLive) {
  // A leftover that is a known folder holding its index, and a known synced channel the walk does
  // not meet (inside an ignored folder).
  const fs::path folder = home_ / "holder";
  // An empty record like this made B a leftover in the earlier test. Here the folder is also in
  // `known_` and has an index, and that turns it into a live channel.
  write_text(folder / "L" / ".context" / "config.json", "{}");
  write_text(folder / "L" / ".context" / "index.sqlite", kIndex);
  write_text(folder / "node_modules" / "K" / ".context" / "config.json", R"({"serverVaultId":"k"})");
  known_ = {folder / "L", folder / "node_modules" / "K"};
  // Lies outside the checked folder, so it must not appear among the things in the way.
  settings_.recent_vaults.push_back({(home_ / "elsewhere").string(), "elsewhere", 1});
  BringInCheck answer = check(folder);
  EXPECT_EQ(answer.in_the_way, (std::vector<InTheWay>{{(folder / "L").string(), true},
                                                      {(folder / "node_modules" / "K").string(), true}}));
  EXPECT_EQ(answer.refusal, "Another channel's folder is inside it: " + (folder / "L").string() + ", " +
                                (folder / "node_modules" / "K").string() + ".");
}

TEST_F(FolderVerdict, CeilingsAreExclusiveAndTheNotesNoticeComesFirst) {
  // Room for 2 notes and 10 bytes, small enough to reach with a few short files.
  const BringInCeiling ceiling{kCensusEntryLimit, 2, 10};
  const fs::path folder = home_ / "notes";
  write_text(folder / "a.md", "aaaaa");
  write_text(folder / "b.md", "bbbbb");
  auto verdict = [&](std::optional<std::string> accept) {
    return bring_in_verdict(folder, vaults_root_, home_, {}, accept, ceiling, nullptr);
  };
  EXPECT_FALSE(verdict(std::nullopt).refusal.has_value());  // exactly 2 notes and 10 bytes
  EXPECT_FALSE(verdict(std::nullopt).ceiling.has_value());

  // One byte more gives 5 + 6 = 11, over the limit of 10. Both figures round to 0.0 MB in the
  // message.
  write_text(folder / "b.md", "bbbbbb");
  EXPECT_EQ(verdict(std::nullopt).refusal,
            "Its notes, pictures and PDFs come to 0.0 MB. Up to 0.0 MB can be brought in at once for now.");

  // Now both limits are passed, with 3 notes and 12 bytes, and the notice about notes is the one
  // given.
  write_text(folder / "c.md", "c");
  const std::string notes = "It holds 3 notes. Up to 2 can be brought in at once for now.";
  BringInCheck refused = verdict(std::nullopt);
  EXPECT_EQ(refused.refusal, notes);
  EXPECT_FALSE(refused.census.has_value());
  // `std::string()` fills the optional, unlike `std::nullopt`. With an id given, the same notice
  // moves from `refusal` to `ceiling` and the census is returned.
  BringInCheck accepted = verdict(std::string());  // an empty id counts as given
  EXPECT_FALSE(accepted.refusal.has_value());
  EXPECT_EQ(accepted.ceiling, notes);
  ASSERT_TRUE(accepted.census.has_value());
  EXPECT_EQ(accepted.census->notes, 3u);
}

TEST_F(FolderVerdict, AFolderThatCannotBeOpenedIsRefused) {
  const fs::path shut = home_ / "shut";
  write_text(shut / "a.md", "a");
  // With the execute right alone the folder can be passed through but not listed, so it is found
  // and then fails on reading.
  fs::permissions(shut, fs::perms::owner_exec);
  // Root passes by file rights: the check runs in a child that has given that up.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testing::give_up_rights_override()) _exit(2);
    // The child reports through its exit code: 0 for the expected refusal, 1 for another answer, 2
    // if the rights could not be given up.
    _exit(check(shut).refusal == "It cannot be read. Check that this app is allowed to open it." ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(FolderVerdict, AnEmptyListOfOwnFoldersSkipsThatGuard) {
  BringInInputs inputs;
  // The same folder is refused in the first test, where it is also listed in `app_folders`. Here
  // that list stays empty, as do the home and workspaces paths.
  inputs.folder = settings_folder_;
  BringInCheck answer = check_bring_in_folder(inputs);
  EXPECT_FALSE(answer.refusal.has_value()) << *answer.refusal;
}

}  // namespace
}  // namespace tavlen::bring_in

// Bringing a folder in and moving it back through the shipped command table, with a real
// settings folder, real folders and, for the move across disks, a folder on /dev/shm.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "bring_in/moves_record.h"
#include "core/settings.h"
#include "core/state.h"
#include "json/writer.h"
#include "support/command_call.h"
#include "support/file_text.h"
#include "support/registered_channel.h"
#include "support/settings_env.h"
#include "vaults/vault_state.h"

namespace tavlen::bring_in {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Adds quotes but escapes nothing, so it gives valid JSON only for paths without quotes,
// backslashes or control characters.
std::string json_path(const fs::path& path) { return "\"" + path.string() + "\""; }

// A test starts with one workspace saved in the settings, a source folder of two files outside it,
// and a target path inside it that does not exist yet. The commands get their arguments as JSON
// text, and the checks then look at the disk and at the record of moves.
class Arrival : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(workspace_);
    write_text(from_ / "a.md", "alpha");
    write_text(from_ / "Sub" / "b.md", "beta");
    core::AppConfig config;
    // The settings hold the canonical path while the commands are sent `workspace_` as built, so
    // the two spellings can differ when the root is reached through a link.
    config.workspace_folders = {{"https://sync.example", "org1", "u1", fs::canonical(workspace_).string(), "Acme"}};
    // The guard lives until SetUp returns, so the lock is free again before a test calls a
    // command.
    std::lock_guard change(app_.state.settings.config_write_lock);
    ASSERT_TRUE(core::save_app_config(app_.state.settings, config));
  }

  // `more` is spliced in just before the closing brace, so it has to begin with a comma, as in
  // ,"leftOut":["Sub/b.md"].
  core::Answer arrive(const fs::path& from, const fs::path& to, const std::string& more = "") {
    return testing::call_command(app_, "bring_in_arrive",
                                 "{\"from\":" + json_path(from) + ",\"to\":" + json_path(to) + ",\"workspace\":" +
                                     json_path(workspace_) + ",\"known\":[]" + more + "}");
  }
  // The arguments keep the order of arrive(): `from` is the old place and `to` is where the folder
  // lies now.
  core::Answer move_back(const fs::path& from, const fs::path& to) {
    return testing::call_command(app_, "bring_in_move_back", "{\"from\":" + json_path(from) + ",\"to\":" + json_path(to) + "}");
  }
  fs::path record() const { return env_.settings_folder() / "moved-folders.json"; }

  // Members are built in this order: the paths below need the root from `env_`, and `to_` needs
  // `workspace_`. `env_` is also destroyed last, after `app_`.
  testing::SettingsEnv env_;
  core::Managed app_;
  fs::path workspace_ = env_.root() / "work" / "Acme";
  fs::path from_ = env_.root() / "outside" / "Notes";
  fs::path to_ = workspace_ / "Notes";
  fs::path link_ = env_.root() / "outside" / "Notes (moved to Tavlen)";
};

TEST_F(Arrival, AMoveIsRecordedLeavesALinkAndCanBeMovedBack) {
  // Gives the move an open channel at the old place to close; without it the empty list checked
  // below would prove nothing.
  testing::register_channel(vaults::vault_state(app_).vault_registry, from_);
  auto answer = arrive(from_, to_, R"(,"leftOut":["Sub/b.md"])");
  ASSERT_EQ(answer.data, "\"moved\"");
  EXPECT_FALSE(fs::exists(from_));
  EXPECT_EQ(read_text(to_ / "Sub" / "b.md"), "beta") << "a move leaves nothing out";
  EXPECT_TRUE(vaults::vault_state(app_).vault_registry.lock()->vaults.empty()) << "the channel at the old place closed";
  ASSERT_TRUE(fs::is_symlink(link_));
  EXPECT_EQ(fs::canonical(link_), fs::canonical(to_));
  auto entries = read_moves_record(record());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].from, from_.string());
  EXPECT_EQ(entries[0].to, (fs::canonical(workspace_) / "Notes").string());
  // The id is taken from the folder at its new place and must equal the recorded one, which shows
  // that it survives the move.
  EXPECT_EQ(entries[0].id, folder_id(to_).value());

  answer = move_back(from_, to_);
  ASSERT_EQ(answer.data, "null");
  EXPECT_EQ(read_text(from_ / "a.md"), "alpha");
  EXPECT_FALSE(fs::exists(to_));
  // symlink_status looks at the link itself. Plain exists() follows it, and would also say false
  // for a leftover link whose target has just moved away.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
  // The record file stays, with an empty list, rather than being deleted.
  EXPECT_EQ(read_text(record()), "{\n  \"moves\": []\n}");
}

// Moving back needs a witness: a young entry whose id matches or, when no entry is young enough,
// the link at the old place. The test takes these away one at a time.
TEST_F(Arrival, MovingBackNeedsTheEntryOrTheLink) {
  ASSERT_EQ(arrive(from_, to_).data, "\"moved\"");
  // The week is over: the entry no longer vouches, but the link that leads to the folder does.
  auto entries = read_moves_record(record());
  // Taking off the whole window makes the entry at least that old, just enough for it to stop
  // counting.
  entries[0].at -= kMoveWindowSeconds;
  ASSERT_TRUE(write_moves_record(record(), entries));
  ASSERT_EQ(move_back(from_, to_).data, "null");
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));

  // Without the link, an old entry is no witness; a young entry with another id refuses too.
  ASSERT_EQ(arrive(from_, to_).data, "\"moved\"");
  fs::remove(link_);
  entries = read_moves_record(record());
  ASSERT_EQ(entries.size(), 1u) << "the stale entry was pruned at the second move";
  entries[0].at -= kMoveWindowSeconds;
  ASSERT_TRUE(write_moves_record(record(), entries));
  const std::string not_moved = "Couldn't move the folder back: this app did not move that folder, so it is not put back";
  EXPECT_EQ(move_back(from_, to_).data, not_moved);
  // The age is put back so that the id is the only thing wrong with the entry.
  entries[0].at += kMoveWindowSeconds;
  entries[0].id += "9";
  ASSERT_TRUE(write_moves_record(record(), entries));
  // A good link is put back by hand, so the refusal can come only from the entry's id.
  fs::create_directory_symlink(to_, link_);
  EXPECT_EQ(move_back(from_, to_).data, not_moved) << "a chosen entry with another id is not overruled by the link";
  EXPECT_TRUE(fs::is_directory(to_));

  // The entry still has the wrong id, yet the next two answers name other reasons, so the old
  // place and the channel check are looked at before the witness.
  fs::create_directories(from_);
  EXPECT_EQ(move_back(from_, to_).data, "Couldn't move the folder back: something is already at the old place");
  // The old place has to be free again, or the next call would get the same answer as the last.
  fs::remove(from_);
  // The 20 bytes are the 15 characters, the zero and "rest". An index with no config.json beside
  // it is enough to make the folder a channel's.
  write_text(to_ / ".context" / "index.sqlite", std::string("SQLite format 3\0rest", 20));
  EXPECT_EQ(move_back(from_, to_).data, "Couldn't move the folder back: that folder is a channel's, so it is not put back");
  EXPECT_EQ(move_back(from_, env_.root() / "elsewhere").data,
            "Couldn't move the folder back: that folder is not directly inside a workspace's folder");
}

TEST_F(Arrival, RefusalsComeBeforeAnythingIsTouched) {
  // A record whose one key is detachedFrom, set to null, is enough for the stopped-channel
  // refusal.
  write_text(env_.root() / "outside" / "Stopped" / ".context" / "config.json", R"({"detachedFrom":null})");
  write_text(env_.root() / "outside" / "file.md", "x");
  fs::create_directory_symlink(from_, env_.root() / "outside" / "Link");
  fs::create_directories(workspace_ / "Sub");
  fs::create_directories(env_.root() / "local");
  // The link's target does not exist, but the name is taken; a check that followed the link would
  // call the place free.
  fs::create_symlink(env_.root() / "nowhere", workspace_ / "Dangling");
  struct Case {
    fs::path from, to;
    std::string more;
    std::string workspace_override;
    std::string message;
  };
  // In the first row Sub/b.md is a good entry, so the message must name only a/../b. A plain file
  // given as the source gets the same answer as a folder that is gone.
  const Case cases[] = {
      {from_, to_, R"(,"leftOut":["Sub/b.md","a/../b"])", "",
       R"("a/../b" is not a file inside the folder, so it cannot be left out.)"},
      {from_, to_, "", (env_.root() / "local").string(), "That is not a folder this app keeps for a workspace."},
      {env_.root() / "outside" / "Link", to_, "", "", "The folder is a link, not a folder, so it is not brought in."},
      {env_.root() / "outside" / "file.md", to_, "", "", "The folder is not there any more."},
      {from_, workspace_ / "Sub" / "Notes", "", "", "A channel's folder goes directly inside the workspace's folder."},
      {from_, workspace_ / "Dangling", "", "", "There is already a folder there."},
      {workspace_, workspace_ / "Other", "", "", "It is the folder of a workspace, so it is not brought in as a channel."},
      {env_.root() / "outside" / "Stopped", workspace_ / "Stopped", "", "",
       "This folder was a channel you stopped syncing. Rejoin that channel instead of bringing it in as a new one."},
      {from_, to_, R"(,"leftOut":["Sub"])", "", R"("Sub" is a folder: only files can be left out.)"},
  };
  for (const Case& c : cases) {
    // An empty override stands for the fixture's workspace. The call is put together here because
    // arrive() has no way to send another one.
    const std::string workspace = c.workspace_override.empty() ? workspace_.string() : c.workspace_override;
    auto answer = testing::call_command(app_, "bring_in_arrive",
                                        "{\"from\":" + json_path(c.from) + ",\"to\":" + json_path(c.to) + ",\"workspace\":" +
                                            json_path(workspace) + ",\"known\":[]" + c.more + "}");
    EXPECT_EQ(answer.kind, core::Answer::Kind::error);
    // The expected text goes through the writer because some messages contain quotes, which have
    // to be escaped in the answer.
    json::Writer w;
    w.begin_object();
    w.key("message");
    w.string(c.message);
    w.end_object();
    EXPECT_EQ(answer.data, w.take()) << c.from << " -> " << c.to;
  }
  // One look after all the rows is enough: had one of them moved the source or written an entry,
  // it would show here.
  EXPECT_TRUE(fs::is_directory(from_));
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(Arrival, AFolderKeptByGitIsCopiedAndOneInsideTheWorkspaceStays) {
  // An empty .git folder is enough to turn the move into a copy.
  fs::create_directories(from_ / ".git");
  auto answer = arrive(from_, to_, R"(,"leftOut":["Sub/b.md"])");
  ASSERT_EQ(answer.data, "\"copied\"");
  EXPECT_EQ(read_text(to_ / "a.md"), "alpha");
  // A copy asked for in this way honours leftOut, unlike a move, and the source keeps the file.
  EXPECT_FALSE(fs::exists(to_ / "Sub" / "b.md"));
  EXPECT_TRUE(fs::exists(from_ / "Sub" / "b.md"));
  // A copy leaves the source in place, so there is neither an entry nor a link to lead back.
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));

  // The source already lies deeper in the same workspace, so the answer is "stays" and the free
  // target is not created.
  write_text(workspace_ / "Deep" / "Inside" / "n.md", "n");
  EXPECT_EQ(arrive(workspace_ / "Deep" / "Inside", workspace_ / "Elsewhere").data, "\"stays\"");
  EXPECT_TRUE(fs::exists(workspace_ / "Deep" / "Inside" / "n.md"));
  EXPECT_FALSE(fs::exists(workspace_ / "Elsewhere"));
}

TEST_F(Arrival, AMoveAcrossDisksFallsBackToAWholeCopy) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/dev/shm/tavlen-test-XXXXXX";
  if (!mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm here";
  const fs::path shm = pattern;
  const fs::path from = shm / "Notes";
  write_text(from / "a.md", "alpha");
  write_text(from / "Sub" / "b.md", "beta");
  auto answer = arrive(from, to_, R"(,"leftOut":["Sub/b.md"])");
  // A rename cannot cross file systems, so the answer turns from a move into a copy, and the
  // source stays.
  EXPECT_EQ(answer.data, "\"copied\"");
  EXPECT_EQ(read_text(to_ / "Sub" / "b.md"), "beta") << "the fallback copy takes every file";
  EXPECT_TRUE(fs::exists(from / "a.md"));
  EXPECT_TRUE(read_moves_record(record()).empty()) << "the entry written before the rename is gone";
  EXPECT_FALSE(fs::exists(fs::symlink_status(shm / "Notes (moved to Tavlen)")));
  // The checks above are EXPECTs, so a failed one still reaches this removal of a folder that lies
  // outside the fixture's root.
  fs::remove_all(shm);
}

}  // namespace
}  // namespace tavlen::bring_in

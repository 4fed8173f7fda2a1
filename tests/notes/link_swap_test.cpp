// A folder inside the channel swapped with a link to a folder outside it, over and over, while the
// note and folder commands run through the shipped command table on a channel with a real index:
// nothing outside may be written, created, moved, deleted or read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "index/index_db.h"
#include "support/child_process.h"
#include "support/command_call.h"
#include "support/file_text.h"
#include "support/index_services.h"
#include "support/log_capture.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "vaults/vault_state.h"

namespace tavlen::notes {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Every entry below `folder` (links not followed) with the bytes of each file.
std::map<std::string, std::string> contents_of(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().lexically_relative(folder).native();
    out[name] = it->is_regular_file() && !it->is_symlink() ? read_text(it->path()) : "<" + name + ">";
  }
  return out;
}

TEST(LinkSwap, CommandsNeverReachAFolderOutsideTheChannel) {
  testing::ScratchFolder scratch;
  const fs::path root = scratch / "channel";
  const fs::path outside = scratch / "outside";
  // Inside: the folder "sw"; beside it "swl", a link to the outside folder. The swapper trades
  // the two names, so "sw" is the folder one moment and the link the next.
  write_text(root / "sw/n.md", "inside");
  write_text(root / "sw/r1.md", "inside r1");
  // Outside: every name the commands below would read, write, make, move or delete.
  for (const char* name : {"n.md", "w.md", "c.md", "d.md", "r1.md", "r2.md", "gone.md", "outside-only.md"})
    write_text(outside / name, std::string("OUTSIDE ") + name);
  write_text(outside / "e/keep.md", "OUTSIDE e");
  write_text(outside / "f/keep.md", "OUTSIDE f");
  write_text(outside / "x/keep.md", "OUTSIDE x");
  fs::create_directory_symlink(outside, root / "swl");
  const auto before = contents_of(outside);

  testing::LogCapture quiet;  // the index steps that the swapped folder refuses warn in the log
  core::Managed app;
  auto db = index::open_index(root);
  ASSERT_TRUE(db.has_value()) << db.error();
  testing::register_channel(vaults::vault_state(app).vault_registry, root,
                            {.services = testing::services_over(std::move(*db))});

  const std::string sw = (root / "sw").native(), swl = (root / "swl").native();
  testing::ChildProcess swapper([&] {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < stop)
      ::renameat2(AT_FDCWD, sw.c_str(), AT_FDCWD, swl.c_str(), RENAME_EXCHANGE);
  });
  ASSERT_TRUE(swapper.running());

  struct Step {
    const char* command;
    std::string args;
  };
  const Step steps[] = {
      {"write_note", R"({"path":"sw/w.md","content":"inside w"})"},
      {"write_note", R"({"path":"sw/x/deep.md","content":"inside deep"})"},
      {"write_note_if_missing", R"({"path":"sw/m.md","content":"inside m"})"},
      {"create_note", R"({"parent":"sw","name":"c"})"},
      {"trash_note", R"({"path":"sw/c.md","stamp":"s"})"},
      {"ensure_folder", R"({"path":"sw/e/er"})"},
      {"create_folder", R"({"parent":"sw","name":"f/g"})"},
      {"delete_path", R"({"path":"sw/e"})"},
      {"delete_path", R"({"path":"sw/f"})"},
      {"write_note", R"({"path":"sw/d.md","content":"inside d"})"},
      {"delete_file", R"({"path":"sw/d.md"})"},
      {"delete_path", R"({"path":"sw/gone.md"})"},
      {"rename_path", R"({"from":"sw/r1.md","to":"sw/r2.md"})"},
      {"rename_path", R"({"from":"sw/r2.md","to":"sw/r1.md"})"},
      {"delete_folder_if_empty", R"({"path":"sw/x"})"},
      {"note_held", R"({"path":"sw/outside-only.md"})"},
  };

  // Answers that showed something of the outside folder, by command. The swapper turns the name
  // over every few microseconds: about half the reads meet the link, so a command that follows it
  // leaks in a good share of its rounds, and 300 rounds (5000 calls) show it; a slow build stops
  // at the deadline. Either stop waits until the rounds can tell: more than ten, and a read that
  // met the folder (on a machine with one free core the swapper may hold the link in place for a
  // whole run of rounds). The swapper turns for 120 s.
  std::map<std::string, std::size_t> leaks;
  std::size_t rounds = 0, reads_inside = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto last_chance = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  auto go_on = [&] {
    const auto now = std::chrono::steady_clock::now();
    const bool enough = rounds > 10 && reads_inside > 0;
    return now < last_chance && (!enough || (rounds < 300 && now < deadline));
  };
  while (go_on()) {
    ++rounds;
    for (const Step& step : steps) testing::call_command(app, step.command, step.args);
    core::Answer read = testing::call_command(app, "read_note", R"({"path":"sw/n.md"})");
    if (read.data.find("OUTSIDE") != std::string::npos) ++leaks["read_note"];
    if (read.data == "\"inside\"") ++reads_inside;
    if (testing::call_command(app, "list_children", R"({"path":"sw"})").data.find("outside-only") !=
        std::string::npos)
      ++leaks["list_children"];
    if (testing::call_command(app, "list_tree", "{}").data.find("outside-only") != std::string::npos)
      ++leaks["list_tree"];
    if (testing::call_command(app, "note_exists", R"({"path":"sw/outside-only.md"})").data == "true")
      ++leaks["note_exists"];
  }
  swapper.kill();
  swapper.wait();

  EXPECT_EQ(contents_of(outside), before);
  EXPECT_EQ(leaks, (std::map<std::string, std::size_t>{}));
  EXPECT_GT(rounds, 10u);
  EXPECT_GT(reads_inside, 0u) << "the swapper left no moment to reach the folder";
}

}  // namespace
}  // namespace tavlen::notes

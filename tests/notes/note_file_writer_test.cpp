// The guarded save against other writers of the same note (threads of one host through the
// command table, and other processes), and what a replaced note keeps of its file: its mode, its
// owner, and its refusal when this user may not write it.
#include "notes/note_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "index/index_db.h"
#include "json/writer.h"
#include "support/child_process.h"
#include "support/command_call.h"
#include "support/file_rights.h"
#include "support/file_text.h"
#include "support/index_services.h"
#include "support/log_capture.h"
#include "support/outside_save.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "vaults/vault_state.h"

namespace tavlen::notes {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

std::string json_text(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// The folder registered with the host as a channel, its index open.
void register_indexed_channel(core::Managed& app, const ScratchFolder& dir) {
  auto db = index::open_index(dir.path());
  ASSERT_TRUE(db.has_value()) << db.error();
  testing::register_channel(vaults::vault_state(app).vault_registry, dir.path(),
                            {.services = testing::services_over(std::move(*db))});
}

std::multiset<std::string> lines_of(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// Eight writers in one host, each reading the note, adding its line and saving with the hash it
// read: every save that answered "written" keeps its line.
TEST(SavesAtOnce, EightWritersInOneHostLoseNoWrittenLine) {
  ScratchFolder dir;
  core::Managed app;
  register_indexed_channel(app, dir);
  write_text(dir / "shared/n.md", "");
  constexpr int kWriters = 8, kLines = 40;
  std::vector<std::vector<std::string>> written(kWriters);
  std::vector<std::string> failures(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int k = 0; k < kLines;) {
        core::Answer read = testing::call_command(app, "read_note", R"({"path":"shared/n.md"})");
        auto text = json::parse(read.data);
        if (read.kind == core::Answer::Kind::error || !text || !text->as_string()) {
          failures[w] = read.data;
          return;
        }
        std::string line = "w" + std::to_string(w) + "-" + std::to_string(k);
        core::Answer saved = testing::call_command(
            app, "write_note",
            R"({"path":"shared/n.md","durable":false,"content":)" + json_text(std::string(*text->as_string()) + line + "\n") +
                R"(,"expectedHash":")" + base::note_sha256_hex(*text->as_string()) + "\"}");
        if (saved.data == "\"written\"") {
          written[w].push_back(line);
          ++k;
        } else if (saved.data != "\"changed\"") {
          failures[w] = saved.data;
          return;
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
  for (const auto& failure : failures) ASSERT_EQ(failure, "");
  auto lines = lines_of(read_text(dir / "shared/n.md"));
  EXPECT_EQ(lines.size(), std::size_t{kWriters * kLines});
  std::vector<std::string> lost;
  for (const auto& mine : written)
    for (const auto& line : mine)
      if (lines.count(line) != 1) lost.push_back(line);
  EXPECT_EQ(lost, std::vector<std::string>{});
  EXPECT_EQ(testing::count_entries(dir / "shared"), 1) << "a temporary file was left behind";
}

// Two other processes saving one note the same way: the folder's lock is theirs as well.
TEST(SavesAtOnce, TwoProcessesLoseNoWrittenLine) {
  ScratchFolder dir;
  write_text(dir / "n.md", "");
  constexpr int kLines = 120;
  std::vector<testing::ChildProcess> appenders;
  for (const char* tag : {"a", "b"})
    appenders.emplace_back(testing::test_program("note_appender"),
                           std::vector<std::string>{dir.path().string(), "n.md", std::to_string(kLines), tag},
                           testing::ChildPipes{.output = true});
  std::vector<std::string> written;
  for (auto& appender : appenders) {
    ASSERT_TRUE(appender.running());
    while (auto line = appender.read_line()) written.push_back(*line);
    EXPECT_EQ(appender.wait().exit_code, 0);
  }
  ASSERT_EQ(written.size(), std::size_t{2 * kLines}) << (written.empty() ? "" : written.back());
  auto lines = lines_of(read_text(dir / "n.md"));
  EXPECT_EQ(lines.size(), written.size());
  std::vector<std::string> lost;
  for (const auto& line : written)
    if (lines.count(line) != 1) lost.push_back(line);
  EXPECT_EQ(lost, std::vector<std::string>{});
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// With a hash and without, the replacement keeps the note's mode; as root it keeps the owner too.
TEST(SaveKeepsTheFile, ModeAndOwnerOfTheReplacedNote) {
  ScratchFolder dir;
  const bool root = ::geteuid() == 0;
  for (mode_t mode : {0600, 0640, 0755}) {
    write_text(dir / "n.md", "old");
    ASSERT_EQ(::chmod((dir / "n.md").c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(::chown((dir / "n.md").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(write_note_file(dir.path(), "n.md", "new", base::note_sha256_hex("old"), true).value(),
              WriteOutcome::written);
    EXPECT_EQ(mode_of(dir / "n.md"), mode);
    ASSERT_EQ(write_note_file(dir.path(), "n.md", "newer", std::nullopt, false).value(), WriteOutcome::written);
    EXPECT_EQ(mode_of(dir / "n.md"), mode);
    EXPECT_EQ(read_text(dir / "n.md"), "newer");
    if (root) {
      struct stat info {};
      ::stat((dir / "n.md").c_str(), &info);
      EXPECT_EQ(info.st_uid, 65534u);
      EXPECT_EQ(info.st_gid, 65534u);
    }
  }
}

// A note this user may not write is not replaced. Root may write anything, so the save runs in a
// child that has given up the rights that pass by file rights.
TEST(SaveKeepsTheFile, ANoteThisUserMayNotWriteIsRefused) {
  testing::LogCapture log;  // the refusal is logged too, and not on the child's standard output
  ScratchFolder dir;
  write_text(dir / "n.md", "old");
  ASSERT_EQ(::chmod((dir / "n.md").c_str(), 0444), 0);
  auto answer = testing::answer_without_rights_override([&] {
    auto saved = write_note_file(dir.path(), "n.md", "new", base::note_sha256_hex("old"), false);
    return saved ? std::string("written") : saved.error();
  });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Couldn't save the note " + (dir / "n.md").string() + ": Permission denied (os error 13)");
  EXPECT_EQ(read_text(dir / "n.md"), "old");
  EXPECT_EQ(mode_of(dir / "n.md"), 0444u);
  EXPECT_EQ(testing::count_entries(dir.path()), 1) << "a temporary file was left behind";
}

// A save that must find the note makes nothing where it has gone: a note renamed or removed, or
// its folder renamed, answers "gone" and leaves no file, folder or temporary file; a note that is
// there is written as usual, and without the flag a missing note is made.
TEST(SaveThatMustFindTheNote, AnswersGoneWhereTheNoteLeft) {
  ScratchFolder dir;
  core::Managed app;
  register_indexed_channel(app, dir);
  auto save = [&](std::string_view path, std::string_view extra) {
    return testing::call_command(app, "write_note",
                                 R"({"path":")" + std::string(path) + R"(","durable":false,"content":"new")" +
                                     std::string(extra) + "}")
        .data;
  };
  const std::string old_hash = R"(,"expectedHash":")" + base::note_sha256_hex("old") + "\"";
  write_text(dir / "a/n.md", "old");
  EXPECT_EQ(save("a/n.md", R"(,"mustExist":true)" + old_hash), "\"written\"");
  EXPECT_EQ(read_text(dir / "a/n.md"), "new");

  fs::rename(dir / "a/n.md", dir / "a/m.md");
  EXPECT_EQ(save("a/n.md", R"(,"mustExist":true)" + old_hash), "\"gone\"");
  EXPECT_EQ(save("a/n.md", R"(,"mustExist":true)"), "\"gone\"");
  EXPECT_EQ(testing::count_entries(dir / "a"), 1) << "a file was made at the old path";

  fs::rename(dir / "a", dir / "b");
  EXPECT_EQ(save("a/m.md", R"(,"mustExist":true)" + old_hash), "\"gone\"");
  EXPECT_FALSE(fs::exists(dir / "a")) << "the renamed folder was made again";

  EXPECT_EQ(save("a/m.md", old_hash), "\"written\"");
  EXPECT_EQ(read_text(dir / "a/m.md"), "new");
}

std::string long_note() {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "Line " + std::to_string(i) + " of a note saved slowly by another program.\n";
  return text;
}

// While the other program's handle is open the note is read only once it is whole, and a save
// against what could be read in the middle (a part, or the text before) is answered `changed`:
// renamed over, the file would have let the rest of the program's text go. The program writes in
// parts well within the settle time of one another, so a busy machine does not make it look done.
TEST(ASaveInPartsFromOutside, IsReadWholeAndNotSavedOverMidway) {
  ScratchFolder dir;
  write_text(dir / "n.md", "the text before\n");
  const std::string text = long_note();
  auto writer = testing::save_in_parts(dir / "n.md", text, 5, std::chrono::milliseconds(200));
  ASSERT_EQ(writer.read_line(), "begun");
  const std::string midway = read_text(dir / "n.md");
  ASSERT_NE(midway, text);
  for (const std::string& against : {midway, std::string("the text before\n")}) {
    auto saved = write_note_file(dir.path(), "n.md", "typed here", base::note_sha256_hex(against), false);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, WriteOutcome::changed);
  }
  std::promise<std::expected<std::string, std::string>> answered;
  read_note_text_when_written(dir.path(), "n.md", [&](auto answer) { answered.set_value(std::move(answer)); });
  auto read = answered.get_future().get();
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(*read == text) << "read " << read->size() << " of the " << text.size() << " bytes";
  EXPECT_EQ(writer.wait().exit_code, 0);
  auto saved = write_note_file(dir.path(), "n.md", text + "typed here", base::note_sha256_hex(text), false);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, WriteOutcome::written);
  EXPECT_TRUE(read_text(dir / "n.md") == text + "typed here");
}

// A program that keeps the note open but has not written for longer than the settle time holds
// neither the read nor the save up.
TEST(ASaveInPartsFromOutside, AWriterIdleLongerHoldsNothingUp) {
  ScratchFolder dir;
  write_text(dir / "n.md", "kept open\n");
  const int held = ::open((dir / "n.md").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(held, 0);
  std::this_thread::sleep_for(kWriteSettle + std::chrono::milliseconds(100));
  auto saved = write_note_file(dir.path(), "n.md", "typed here", base::note_sha256_hex("kept open\n"), false);
  ::close(held);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, WriteOutcome::written);
}

}  // namespace
}  // namespace tavlen::notes

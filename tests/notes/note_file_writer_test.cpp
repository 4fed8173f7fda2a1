// The guarded save against other writers of the same note: threads of one host through the
// command table, and other processes.
#include "notes/note_file_writer.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "index/index_db.h"
#include "json/writer.h"
#include "support/child_process.h"
#include "support/command_call.h"
#include "support/file_text.h"
#include "support/index_services.h"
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
  auto db = index::open_index(dir.path());
  ASSERT_TRUE(db.has_value()) << db.error();
  testing::register_channel(vaults::vault_state(app).vault_registry, dir.path(),
                            {.services = testing::services_over(std::move(*db))});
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
            R"({"path":"shared/n.md","durable":false,"content":)" + json_text(*text->as_string() + line + "\n") +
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

}  // namespace
}  // namespace tavlen::notes

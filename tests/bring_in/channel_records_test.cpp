/*
 * Checks how a folder is recognised as a channel by what lies in its .context. The main test is a
 * table: a row builds one .context and states the answers of four questions about it, and the
 * synced answer is also asked through the folder. In these rows a record that cannot be read
 * counts as synced, so doubt falls on the side of an existing channel. The later tests cover the
 * index header and folders reached through links.
 */
#include "bring_in/channel_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::bring_in {
namespace {
namespace fs = std::filesystem;
using testing::write_text;

// The length of 16 keeps the zero byte that ends the header; without it the string would stop at
// 15.
const std::string kHeader("SQLite format 3\0", 16);

// One row of how the tests sort the `.context` inside a folder: what is there, then the answers
// of is_app_context, is_synced_channel_context, holds_channel_record and channel_record_unreadable.
struct Row {
  const char* what;
  // Gets a path that does not exist yet, inside a folder that does, so the row decides whether
  // .context becomes a link, a file or a folder.
  std::function<void(const fs::path& context)> make;
  bool app, synced, record, unreadable;
};

void record(const fs::path& context, const std::string& text) { write_text(context / "config.json", text); }
void index(const fs::path& context) { write_text(context / "index.sqlite", kHeader + "rest"); }

TEST(ChannelRecords, SortEveryKindOfContext) {
  testing::ScratchFolder scratch;
  // The link's target is empty, so the true answers in that row come from the link itself and not
  // from something behind it.
  fs::create_directories(scratch / "target");
  // When the JSON is broken, the raw text decides the record column: a text naming "docs" holds a
  // record, one naming only "vaultId" does not. In a readable record, a serverVaultId of 7 counts
  // as synced and an empty one does not, while detachedFrom counts even when empty but not when
  // null. The brought-in mark alone makes an app context without a channel record, until something
  // named index.sqlite lies beside it, even a folder.
  const Row rows[] = {
      {"nothing", [](const fs::path&) {}, false, false, false, false},
      {"a link", [&](const fs::path& c) { fs::create_directory_symlink(scratch / "target", c); },
       false, true, true, true},
      {"a plain file", [](const fs::path& c) { write_text(c, "x"); }, false, false, false, false},
      {"an empty folder", [](const fs::path& c) { fs::create_directory(c); }, false, false, false, false},
      {"only an index", [](const fs::path& c) { fs::create_directory(c); index(c); }, true, false, true, false},
      {"an index.sqlite that is no index",
       [](const fs::path& c) { write_text(c / "index.sqlite", "SQLite format 3"); }, false, false, false, false},
      {"a record that is a folder", [](const fs::path& c) { fs::create_directories(c / "config.json"); },
       false, true, true, true},
      {"the same with an index",
       [](const fs::path& c) { fs::create_directories(c / "config.json"); index(c); }, true, true, true, true},
      {"a record that is not UTF-8", [](const fs::path& c) { record(c, "{\"a\":\"\xff\"}"); },
       false, true, true, true},
      {"not JSON naming no key", [](const fs::path& c) { record(c, "{\"vaultId\": "); }, false, true, false, true},
      {"a record cut after its first key", [](const fs::path& c) { record(c, "{\"docs\": {"); },
       false, true, true, true},
      {"a byte-order mark", [](const fs::path& c) { record(c, "\xEF\xBB\xBF{}"); }, false, true, false, true},
      {"an array", [](const fs::path& c) { record(c, "[\"serverVaultId\"]"); }, false, true, true, true},
      {"an empty object", [](const fs::path& c) { record(c, " {} "); }, true, false, true, false},
      {"a synced channel", [](const fs::path& c) { record(c, R"({"serverVaultId":"v"})"); }, true, true, true, false},
      {"serverVaultId empty, detachedFrom null",
       [](const fs::path& c) { record(c, R"({"serverVaultId":"","detachedFrom":null})"); }, true, false, true, false},
      {"serverVaultId and detachedFrom empty",
       [](const fs::path& c) { record(c, R"({"serverVaultId":"","detachedFrom":""})"); }, true, true, true, false},
      {"serverVaultId a number", [](const fs::path& c) { record(c, R"({"serverVaultId":7})"); }, true, true, true, false},
      {"only the brought-in mark", [](const fs::path& c) { record(c, R"({"broughtIn":"v"})"); }, true, false, false, false},
      {"the mark beside an index.sqlite folder",
       [](const fs::path& c) { record(c, R"({"broughtIn":"v"})"); fs::create_directory(c / "index.sqlite"); },
       true, false, true, false},
      {"no channel key (letter case counts)", [](const fs::path& c) { record(c, R"({"ServerVaultId":"v"})"); },
       false, false, false, false},
      {"no channel key, with an index",
       [](const fs::path& c) { record(c, R"({"vaultId":"v"})"); index(c); }, true, false, true, false},
  };
  int n = 0;
  for (const auto& row : rows) {
    // A fresh folder for each row, f0, f1 and so on, keeps one row's files out of the next row's
    // answers.
    const fs::path folder = scratch / ("f" + std::to_string(n++));
    fs::create_directories(folder);
    const fs::path context = folder / ".context";
    row.make(context);
    EXPECT_EQ(is_app_context(context), row.app) << row.what;
    EXPECT_EQ(is_synced_channel_context(context), row.synced) << row.what;
    EXPECT_EQ(holds_channel_record(context), row.record) << row.what;
    // This question and the next take the folder and find .context themselves; the three above are
    // given the .context path.
    EXPECT_EQ(channel_record_unreadable(folder), row.unreadable) << row.what;
    EXPECT_EQ(holds_synced_channel(folder), row.synced) << row.what;
  }
}

TEST(ChannelRecords, SqliteHeaderIsTheWholeSixteenBytesOfAPlainFile) {
  testing::ScratchFolder scratch;
  write_text(scratch / "db", kHeader);
  // Fifteen bytes are the header without its zero; the next file has sixteen, but with an X where
  // the zero belongs.
  write_text(scratch / "short", kHeader.substr(0, 15));
  write_text(scratch / "no-zero", std::string("SQLite format 3X"));
  fs::create_symlink(scratch / "db", scratch / "link");
  fs::create_directory(scratch / "folder");
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the test
  // instead of answering no.
  ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(has_sqlite_header(scratch / "db"));
  for (const char* name : {"short", "no-zero", "link", "folder", "fifo", "missing"}) {
    EXPECT_FALSE(has_sqlite_header(scratch / name)) << name;
  }
}

TEST(ChannelRecords, SyncedChannelFolderFollowsLinks) {
  testing::ScratchFolder scratch;
  record(scratch / "synced" / ".context", R"({"serverVaultId":"v"})");
  // The link here is the channel's folder, which is followed; a .context that is itself a link
  // counts as synced without a look behind it.
  fs::create_directory_symlink(scratch / "synced", scratch / "via");
  EXPECT_TRUE(holds_synced_channel(scratch / "via"));
  EXPECT_FALSE(holds_synced_channel(scratch / "missing"));
  write_text(scratch / "file", "x");
  EXPECT_FALSE(holds_synced_channel(scratch / "file"));
}

}  // namespace
}  // namespace tavlen::bring_in

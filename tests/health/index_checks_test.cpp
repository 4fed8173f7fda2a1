// The history and trash checks: the heavy-history thresholds and the trash's counting and order.
#include "health/index_checks.h"

#include <gtest/gtest.h>

#include "health/health_channel.h"

namespace tavlen::health {
namespace {

TEST(HeavyHistory, BytesAgainstTwentyTimesTheFileOrMoreThan256Updates) {
  VaultInventory inv;
  // The sizes sit on both sides of the limit: 20 × 13,107 is 262,140, which 262,144 bytes of
  // history reach, while 20 × 13,108 is 262,160, which they don't.
  inv.notes = {{"a.md", 13'107, 0}, {"b.md", 13'108, 0}, {"e.md", 0, 0}, {"c.md", 100'000, 0}};
  inv.path_by_id = {{"a", "a.md"}, {"b", "b.md"}, {"e", "e.md"}, {"c", "c.md"}, {"gone", "gone.md"}};
  // "b" fails on bytes but passes with 257 updates. "e" has an empty file, yet 262,143 bytes of
  // history are too few to be listed. "gone" has a path but no file size, so it reads as empty,
  // and "orphan" has no path and is left out however large it is.
  std::vector<docstore::DocHistory> rows{{"a", 10, 262'144}, {"b", 10, 262'144}, {"b", 257, 1},
                                         {"e", 10, 262'143}, {"c", 300, 2'000'000}, {"gone", 257, 5},
                                         {"orphan", 999, 999'999}};
  std::vector<std::string> details;
  for (const CheckItem& item : check_heavy_history(rows, inv, {})) details.push_back(item.path + ": " + *item.detail);
  EXPECT_EQ(details, (std::vector<std::string>{"a.md: 10 updates, 20\u00D7 the file", "b.md: 257 updates, 0\u00D7 the file",
                                               "c.md: 300 updates, 20\u00D7 the file",
                                               "gone.md: 257 updates, the file is empty"}));
}

TEST(Trash, CountsFilesOfEveryEntryAndListsTheNewestFirst) {
  index::testing::TempChannel root;
  // A channel without a trash folder gives zeros, not an error.
  EXPECT_EQ(check_trash(root.root()).count, 0u);
  EXPECT_EQ(check_trash(root.root()).bytes, 0);

  root.write(".context/trash/s1/a.md", "12345");
  root.write(".context/trash/s1/sub/b.md", "123");
  root.write(".context/trash/s1/sub/c.md", "12");
  root.write(".context/trash/loose.md", "12345");
  std::filesystem::create_directories(root.path(".context/trash/empty"));
  // Times are set once all files are written, because adding an entry to a folder changes that
  // folder's own time.
  auto stamp = [&](const char* name, long seconds) {
    fixture::set_write_time(root.path(std::string(".context/trash/") + name), seconds * 1'000'000'000LL);
  };
  stamp("s1", 300);
  stamp("loose.md", 200);
  stamp("empty", 300);
  CheckResult trash = check_trash(root.root());
  // The count is of files, not entries: 3 in s1, 1 loose and 0 in the empty folder. The bytes are
  // 10 + 5.
  EXPECT_EQ(trash.count, 4u);
  EXPECT_EQ(trash.bytes, 15);
  ASSERT_EQ(trash.items.size(), 3u);
  // s1 and empty share the time 300, and s1 is expected first, so a tie isn't settled by ascending
  // name.
  EXPECT_EQ(trash.items[0], (CheckItem{"s1", {}, "3 files", 10}));
  EXPECT_EQ(trash.items[1], (CheckItem{"empty", {}, "0 files", 0}));
  EXPECT_EQ(trash.items[2], (CheckItem{"loose.md", {}, "1 file", 5}));
}

TEST(Trash, KeepsTheTwentyFiveNewestButCountsAll) {
  index::testing::TempChannel root;
  // Times rise with the number, so the newest 25 of 30 run from e29 down to e05. The totals still
  // cover all 30 files.
  for (int i = 0; i < 30; ++i) {
    std::string name = std::string(".context/trash/e") + (i < 10 ? "0" : "") + std::to_string(i);
    root.write(name, "x");
    fixture::set_write_time(root.path(name), (1000 + i) * 1'000'000'000LL);
  }
  CheckResult trash = check_trash(root.root());
  EXPECT_EQ(trash.count, 30u);
  EXPECT_EQ(trash.bytes, 30);
  ASSERT_EQ(trash.items.size(), 25u);
  EXPECT_EQ(trash.items.front().path, "e29");
  EXPECT_EQ(trash.items.back().path, "e05");
}

}  // namespace
}  // namespace tavlen::health

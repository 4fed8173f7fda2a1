// The vault statistics on a real channel and index: the figures checked against `find` over the
// same folder, the activity counters at their edges, the top-ten orders and the history's owners.
#include "health/vault_stats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "health/health_channel.h"

namespace tavlen::health {
namespace {

// One day in milliseconds, the unit of the file times.
constexpr std::int64_t kDay = 86'400'000;

// "relative-path size" lines of every file or folder `find` sees, ignored names pruned.
std::map<std::string, std::int64_t> find_sizes(const std::filesystem::path& root, const char* type) {
  // `-mindepth 1` leaves the root out of the folder count, and `-prune` drops an ignored folder
  // with all it contains. `-printf` belongs to GNU find.
  std::string command = "find '" + root.string() +
                        "' -mindepth 1 \\( -name '.*' -o -name node_modules -o -name dist -o -name build -o "
                        "-name target -o -name vendor -o -name __pycache__ -o -name venv \\) -prune -o -type " +
                        type + " -printf '%P\\t%s\\n'";
  std::map<std::string, std::int64_t> out;
  FILE* pipe = ::popen(command.c_str(), "r");
  char line[4096];
  while (pipe && std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    // The size comes after the last tab, so a tab within a path does no harm.
    std::size_t tab = text.rfind('\t');
    // `stoll` stops at the newline that `fgets` leaves at the end of the line.
    out[text.substr(0, tab)] = std::stoll(text.substr(tab + 1));
  }
  if (pipe) ::pclose(pipe);
  return out;
}

class Stats : public fixture::HealthChannel {
 protected:
  records::VaultStats stats(const LiveDocs& live = {}, std::optional<std::int64_t> today = {},
                            std::optional<std::int64_t> now = {}) {
    // With `today` or `now` unset, the function under test picks its own values; tests that
    // compare exact times pass them in.
    auto made = compute_vault_stats(channel.root(), *db, live, today, now);
    EXPECT_TRUE(made) << made.error();
    return made ? *made : records::VaultStats{};
  }
};

TEST_F(Stats, FiguresMatchFindOverTheSameFolder) {
  // A fixed seed makes the tree repeatable, so a failure can be reproduced.
  std::mt19937 random(33);
  std::set<std::string> notes;
  for (int i = 0; i < 60; ++i) {
    std::string folder = "f" + std::to_string(random() % 5) + (random() % 2 ? "/sub" : "");
    std::string bytes(random() % 3000, 'x');
    // The remainder splits the 60 files into 20 attachments, 20 notes and 20 others.
    if (i % 3 == 0) {
      file("attachments/" + folder + "/p" + std::to_string(i) + ".png", bytes);
    } else if (i % 3 == 1) {
      std::string path = folder + "/n" + std::to_string(i) + ".md";
      // Numbers 1, 10, 19 and so on to 55 make seven notes that are certainly empty, whatever
      // sizes the generator gives.
      note("id" + std::to_string(i), path, i % 9 == 1 ? std::string() : bytes);
      notes.insert(path);
    } else {
      file(folder + "/o" + std::to_string(i) + ".txt", bytes);
    }
  }
  // These four files lie under ignored names and must not change any figure.
  file(".hidden/x.md", "1234");
  file("node_modules/m.js", "1234");
  file("f1/.gitignore", "1234");
  file("vendor/v.txt", "1234");

  auto found = find_sizes(channel.root(), "f");
  std::int64_t note_bytes = 0, note_empty = 0, attach_count = 0, attach_bytes = 0, other_count = 0, other_bytes = 0;
  for (const auto& [path, size] : found) {
    // Sorts the files as the inventory does, asking for a known note first and for the folder
    // after that. The channel's own `.context` folder never shows up, since `find` prunes names
    // that start with a dot.
    if (notes.contains(path)) {
      note_bytes += size;
      note_empty += size == 0;
    } else if (path.starts_with("attachments/")) {
      ++attach_count;
      attach_bytes += size;
    } else {
      ++other_count;
      other_bytes += size;
    }
  }
  records::VaultStats s = stats();
  EXPECT_EQ(s.notes, (records::NoteCounts{static_cast<std::int64_t>(notes.size()), note_bytes, note_empty}));
  EXPECT_EQ(s.attachments, (records::CountBytes{attach_count, attach_bytes}));
  EXPECT_EQ(s.other_files, (records::CountBytes{other_count, other_bytes}));
  EXPECT_EQ(s.folders, static_cast<std::int64_t>(find_sizes(channel.root(), "d").size()));
  // With 20 notes and 60 files in all, both lists are filled to their cap of ten.
  EXPECT_EQ(s.largest_notes.size(), 10u);
  EXPECT_EQ(s.largest_files.size(), 10u);
  EXPECT_GE(s.largest_files[0].bytes, s.largest_files[9].bytes);
  std::int64_t index_bytes = 0;
  for (const char* name : {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm"}) {
    std::error_code error;
    // The overload with an error code is needed because the write-ahead log and shared-memory
    // files may not exist; an absent one adds nothing.
    auto size = std::filesystem::file_size(channel.path(std::string(".context/") + name), error);
    if (!error) index_bytes += static_cast<std::int64_t>(size);
  }
  EXPECT_EQ(s.index.bytes, index_bytes);
  EXPECT_GT(s.index.bytes, 0);
}

TEST_F(Stats, AnEmptyChannelWritesFullZeroArrays) {
  // Passing 5 as `now` fixes `computedAt`. The index size varies, so the text is compared before
  // and after that figure only.
  std::string text = json::write_text(stats({}, {}, 5));
  EXPECT_TRUE(text.starts_with(R"({"computedAt":5,"notes":{"count":0,"bytes":0,"empty":0},"folders":0,)"
                               R"("attachments":{"count":0,"bytes":0},"otherFiles":{"count":0,"bytes":0},"tags":0,)"
                               R"("links":0,"brokenLinks":0,"index":{"bytes":)"))
      << text;
  EXPECT_NE(text.find(R"("history":{"docs":0,"updates":0,"bytes":0,"orphanDocs":0,"orphanBytes":0},)"
                      R"("largestNotes":[],"largestFiles":[],"heaviestHistory":[],"activity":{"modifiedLast7d":0,)"
                      R"("modifiedLast30d":0,"weeks":[0,0,0,0,0,0,0,0,0,0,0,0],"days":[0,)"),
            std::string::npos)
      << text;
}

TEST_F(Stats, LinksTagsAndHistoryOwners) {
  note("a", "a.md", "x");
  // This document has a row but no file. Its history still has an owner and is not an orphan.
  row("d", "deleted.md", "", 0);
  exec("INSERT INTO links (src_note_id, dst_note_id, dst_path_raw, position) VALUES ('a', 'a', 'a', 1),"
       " ('a', NULL, 'x', 2), ('a', NULL, 'y', 3)");
  exec("INSERT INTO tags (name) VALUES ('t1'), ('t2')");
  history("a", 2, 50);
  history("d", 1, 100);
  history("live", 1, 100);
  history("orphan", 3, 10);
  records::VaultStats s = stats({{"live", "drafts/l.md"}});
  // Only resolved links are counted here; the two with a NULL target are the broken ones.
  EXPECT_EQ(s.links, 1);
  EXPECT_EQ(s.broken_links, 2);
  EXPECT_EQ(s.tags, 2);
  // Four documents with 2 + 1 + 1 + 3 = 7 updates and 100 + 100 + 100 + 30 = 330 bytes. Only the
  // last, with 30 bytes, belongs to nobody.
  EXPECT_EQ(s.history, (records::HistoryStats{4, 7, 330, 1, 30}));
  ASSERT_EQ(s.heaviest_history.size(), 4u);
  // Heaviest means bytes, not updates: three documents tie at 100 and come out in path order,
  // ahead of the one with the most updates.
  EXPECT_EQ(s.heaviest_history[0], (records::HeavyHistory{"a", "a.md", 2, 100}));
  EXPECT_EQ(s.heaviest_history[1], (records::HeavyHistory{"d", "deleted.md", 1, 100}));
  EXPECT_EQ(s.heaviest_history[2], (records::HeavyHistory{"live", "drafts/l.md", 1, 100}));
  EXPECT_EQ(s.heaviest_history[3], (records::HeavyHistory{"orphan", std::nullopt, 3, 30}));
}

TEST(Activity, WeeksFromNowAndDaysFromTheDayStart) {
  // A thousand days past the epoch leaves room for the oldest time tested, 371 days back, to stay
  // positive.
  const std::int64_t now = 1'000 * kDay + 5'000;
  auto at = [](std::int64_t mtime) { return InventoryFile{"n.md", 1, mtime}; };
  auto one = [&](std::int64_t mtime, std::optional<std::int64_t> today) { return note_activity({at(mtime)}, now, today); };
  // Gives the first day slot in use, or -1 when the file fell outside the window. With a single
  // file there is at most one such slot.
  auto day_of = [](const records::Activity& a) {
    for (std::size_t i = 0; i < a.days.size(); ++i) {
      if (a.days[i]) return static_cast<int>(i);
    }
    return -1;
  };
  auto week_of = [](const records::Activity& a) {
    for (std::size_t i = 0; i < a.weeks.size(); ++i) {
      if (a.weeks[i]) return static_cast<int>(i);
    }
    return -1;
  };
  // 371 days are 32,054,400,000 ms. Without a day start the slots run back from `now`: one
  // millisecond less than that is the oldest slot, 0, and the full span is already outside.
  EXPECT_EQ(day_of(one(now - 32'054'399'999, {})), 0);
  EXPECT_EQ(day_of(one(now - 32'054'400'000, {})), -1);
  // Twelve weeks are 7,257,600,000 ms, and the edge works the same way: an age of exactly that
  // much is out.
  EXPECT_EQ(week_of(one(now - 7'257'600'000, {})), -1);
  EXPECT_EQ(week_of(one(now - 7'257'599'999, {})), 0);
  const std::int64_t start = now - 3'000;
  // With a day start given, the last slot, 370, begins at that moment, so a file one millisecond
  // older belongs to the day before.
  EXPECT_EQ(day_of(one(start - 1, start)), 369);
  EXPECT_EQ(day_of(one(start, start)), 370);
  EXPECT_EQ(day_of(one(now - 3'600'000, now + kDay)), 369);  // a day start after now is now
  // A modification time in the future is counted as the most recent activity and not dropped.
  records::Activity future = one(now + 10, {});
  EXPECT_EQ(future.modified_last_7d, 1);
  EXPECT_EQ(future.modified_last_30d, 1);
  EXPECT_EQ(week_of(future), 11);
  EXPECT_EQ(day_of(future), 370);
  // Eight days old is past the 7-day counter but within the 30-day one.
  records::Activity month = one(now - 8 * kDay, {});
  EXPECT_EQ(month.modified_last_7d, 0);
  EXPECT_EQ(month.modified_last_30d, 1);
}

TEST(TenLargest, LargestFirstEqualSizesByPath) {
  std::vector<InventoryFile> files;
  // Thirteen files in the end, all of 5 bytes except `f3`, so path order decides nearly every
  // place. It is text order, which puts `f10` right after `f1` and before `f2`.
  for (int i = 0; i < 12; ++i) files.push_back({"f" + std::to_string(i), i == 3 ? 100 : 5, i});
  files.push_back({"f", 5, 0});
  auto top = ten_largest(files);
  ASSERT_EQ(top.size(), 10u);
  EXPECT_EQ(top[0].path, "f3");
  EXPECT_EQ(top[1].path, "f");
  EXPECT_EQ(top[2].path, "f0");
  EXPECT_EQ(top[3].path, "f1");
  EXPECT_EQ(top[4].path, "f10");
}

}  // namespace
}  // namespace tavlen::health

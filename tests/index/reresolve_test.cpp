#include "index/reresolve.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <random>

#include "index/batch.h"
#include "index/rename.h"
#include "support/index_fixture.h"

namespace tavlen::index {
namespace {

using testing::rows;
using testing::value;
using Lines = std::vector<std::string>;

class Reresolve : public testing::ChannelTest {
 protected:
  // link id -> stored target, in id order.
  Lines answers() { return rows(c(), "SELECT id, dst_note_id FROM links ORDER BY id"); }

  // What a re-resolution of every link would store, computed and then rolled back.
  Lines full_answers() {
    auto transaction = base::Transaction::begin(c());
    EXPECT_TRUE(transaction);
    auto done = reresolve_links(c(), std::nullopt);
    EXPECT_TRUE(done) << (done ? "" : done.error().text);
    return answers();
  }
};

// Saves, removals, renames and former paths in a small channel whose names, titles and links
// collide often; after every step the links hold what a re-resolution of every link gives.
TEST_F(Reresolve, SavesAnswerLikeAFullRun) {
  const std::vector<std::string> folders = {"", "x/", "y/", "x/z/"};
  const std::vector<std::string> names = {"a", "b", "Note", "note", "Café", "cafe\xCC\x81"};
  const std::vector<std::string> targets = {"a",      "b",       "Note",  "x/a",    "z/note",
                                            "b.md",   "missing", "Title", "café",   "x/z/Note",
                                            "a#part", "b|alias", "",      "Other"};
  std::mt19937 random(20261215);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  auto chance = [&](int percent) { return std::uniform_int_distribution<int>(1, 100)(random) <= percent; };

  std::map<std::string, std::vector<std::string>> written;  // each note's link targets
  for (int step = 0; step < 400; ++step) {
    std::string path = pick(folders) + pick(names) + ".md";
    int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind <= 5) {
      // One note, or a batch of a few that may link to one another, its first path listed twice.
      std::vector<std::filesystem::path> batch;
      const int notes = chance(30) ? std::uniform_int_distribution<int>(2, 4)(random) : 1;
      for (int i = 0; i < notes; ++i) {
        std::string note = i == 0 ? path : pick(folders) + pick(names) + ".md";
        std::string text;
        if (chance(40)) text += "---\ntitle: " + pick({"Title", "Other", "a", "Note"}) + "\n---\n";
        written[note].clear();
        for (int n = std::uniform_int_distribution<int>(0, 3)(random); n > 0; --n) {
          std::string target = pick(targets);
          text += "[[" + target + "]] ";
          if (!normalize_link_target(target).empty()) written[note].emplace_back(normalize_link_target(target));
        }
        channel.write(note, text + "\n" + std::to_string(step));
        batch.push_back(channel.path(note));
      }
      if (notes == 1) {
        ASSERT_TRUE(index_created_note(c(), channel.root(), channel.path(path)));
      } else {
        batch.push_back(batch.front());
        auto outcome = index_notes(c(), channel.root(), batch);
        ASSERT_TRUE(outcome && outcome->failed.empty());
      }
    } else if (kind <= 6) {
      std::filesystem::remove(channel.path(path));
      written.erase(path);
      ASSERT_TRUE(forget_indexed_path(c(), channel.root(), channel.path(path)));
    } else if (kind <= 7) {
      std::string to = pick(folders) + pick(names) + ".md";
      if (!std::filesystem::exists(channel.path(path)) || std::filesystem::exists(channel.path(to))) {
        continue;
      }
      std::filesystem::create_directories(channel.path(to).parent_path());
      std::filesystem::rename(channel.path(path), channel.path(to));
      written[to] = std::move(written[path]);
      written.erase(path);
      ASSERT_TRUE(rename_indexed_path(c(), channel.root(), channel.path(path), channel.path(to)));
    } else {
      // A former path given or taken back, as set_former_paths does it.
      std::string id = value(c(), "SELECT id FROM notes ORDER BY random() LIMIT 1");
      if (id == "<no row>") continue;
      std::string former = pick(folders) + pick(names) + ".md";
      if (kind == 8) {
        ASSERT_TRUE(c().exec(("INSERT OR IGNORE INTO note_former_paths VALUES ('" + id + "', '" +
                              former + "')").c_str()));
      } else {
        ASSERT_TRUE(c().exec(("DELETE FROM note_former_paths WHERE note_id = '" + id + "'").c_str()));
      }
      ASSERT_TRUE(reresolve_links(c(), std::vector<std::string>{id}));
    }
    Lines expected;
    for (const auto& [note, links] : written) {
      for (const std::string& target : links) expected.push_back(note + " -> " + target);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(rows(c(), "SELECT n.path || ' -> ' || l.dst_path_raw FROM links AS l "
                        "JOIN notes AS n ON n.id = l.src_note_id ORDER BY 1"),
              expected)
        << "after step " << step << " on " << path;
    ASSERT_EQ(answers(), full_answers()) << "after step " << step << " on " << path;
  }
  // The walk above met every kind of answer.
  EXPECT_NE(value(c(), "SELECT count(*) FROM links WHERE dst_note_id IS NOT NULL"), "0");
  EXPECT_NE(value(c(), "SELECT count(*) FROM links WHERE dst_note_id IS NULL"), "0");
}

// Rows written without the program's help (another tool, an older build) before the key tables
// exist are settled by the first run, which revisits every link without a target.
TEST_F(Reresolve, FirstRunSettlesRowsWrittenBeforeIt) {
  channel.write("a.md", "a");
  channel.write("src.md", "[[a]]");
  ASSERT_TRUE(index_created_note(c(), channel.root(), channel.path("a.md")));
  ASSERT_TRUE(c().exec("INSERT INTO links (src_note_id, dst_path_raw) VALUES ('elsewhere', 'a')"));
  ASSERT_TRUE(reresolve_links(c(), std::vector<std::string>{}));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links WHERE dst_note_id IS NULL"), "0");

  // From then on such rows are seen as they are written.
  ASSERT_TRUE(c().exec("INSERT INTO links (src_note_id, dst_path_raw) VALUES ('other', 'a')"));
  ASSERT_TRUE(reresolve_links(c(), std::vector<std::string>{}));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links WHERE dst_note_id IS NULL"), "0");
}

// The key tables follow the caller's transaction: a rolled back save leaves them as they were.
TEST_F(Reresolve, RolledBackWorkLeavesNoKeys) {
  channel.write("src.md", "[[later]]");
  ASSERT_TRUE(index_created_note(c(), channel.root(), channel.path("src.md")));
  {
    auto transaction = base::Transaction::begin(c());
    ASSERT_TRUE(c().exec("INSERT INTO notes (id, path) VALUES ('n', 'later.md')"));
  }
  ASSERT_TRUE(reresolve_links(c(), std::vector<std::string>{}));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM temp.link_note_keys WHERE note_id = 'n'"), "0");
  channel.write("later.md", "here");
  ASSERT_TRUE(index_created_note(c(), channel.root(), channel.path("later.md")));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links WHERE dst_note_id IS NULL"), "0");
}

// A run over every link, as a channel's first open makes it, over more links than one pass holds:
// every link gets its answer (those already right, those with a stale target and those naming no
// note), and SQLite's own memory stays far below what the run's writes would take in one
// statement (its answers and the journal of every page it changes).
TEST_F(Reresolve, EveryLinkIsAnsweredInBoundedMemory) {
  constexpr int kLinks = 120'000;
  exec("INSERT INTO notes (id, path) WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 "
       "FROM i WHERE n < 49) SELECT 'note-' || n, 'f/p' || n || '.md' FROM i");
  // Link n names p(n % 60): 50 of every 60 name a note; every seventh holds a stale target,
  // every eleventh of those that name a note holds its right one already.
  exec("INSERT INTO links (src_note_id, dst_path_raw, dst_note_id, position) WITH RECURSIVE "
       "i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n < " + std::to_string(kLinks - 1) +
       ") SELECT 'note-' || (n % 50), 'p' || (n % 60), CASE WHEN n % 7 = 0 THEN 'stale' "
       "WHEN n % 11 = 0 AND n % 60 < 50 THEN 'note-' || (n % 60) END, n FROM i");
  auto transaction = base::Transaction::begin(c());
  ASSERT_TRUE(transaction);
  sqlite3_int64 start = 0, now = 0, peak = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &start, &peak, 1);
  auto done = reresolve_links(c(), std::nullopt);
  ASSERT_TRUE(done) << done.error().text;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &now, &peak, 0);
  ASSERT_TRUE(transaction->commit());

  EXPECT_EQ(value(c(), "SELECT count(*) FROM links WHERE dst_note_id IS NOT "
                       "(CASE WHEN position % 60 < 50 THEN 'note-' || (position % 60) END)"),
            "0");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links WHERE dst_note_id IS NULL"),
            std::to_string(kLinks / 6));
  EXPECT_LT(peak - start, sqlite3_int64{8} << 20) << "SQLite took " << ((peak - start) >> 20) << " MiB more";
}

}  // namespace
}  // namespace tavlen::index

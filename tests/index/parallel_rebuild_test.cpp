// The rebuild with its notes read and parsed on worker threads gives the rows, log lines and
// failures of the rebuild that reads every note on the writing thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "index/rebuild.h"
#include "support/index_fixture.h"

namespace tavlen::index {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::rows;
using testing::value;
using Lines = std::vector<std::string>;

// A small deterministic channel: nested folders, front matter with tags and links, body tags,
// wiki-links (some broken, some with headings or aliases, some to names many notes share), embeds
// of pictures and of notes, and a few empty notes.
void write_channel(const testing::TempChannel& channel, std::size_t count) {
  std::uint64_t state = 7;
  auto next = [&](std::uint64_t below) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % below;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::string path = "f" + std::to_string(i % 7) + "/" +
                       (i % 3 == 0 ? "deep" + std::to_string(i % 5) + "/" : std::string()) +
                       "note " + std::to_string(i % 40 == 0 ? 1 : i) + ".md";
    if (i % 40 == 0 && i > 0) path = "f" + std::to_string(i % 7) + "/dup" + std::to_string(i) +
                                     "/note 1.md";
    std::string text;
    if (i % 4 != 0) {
      text += "---\ntitle: Title " + std::to_string(next(count)) + "\ntags: [t" +
              std::to_string(next(30)) + ", \"#t" + std::to_string(next(30)) + "\"]\nrel: \"[[note " +
              std::to_string(next(count)) + "]]\"\n---\n";
    }
    if (i % 9 == 0) text += "# Heading " + std::to_string(i) + "\n";
    for (std::uint64_t w = 0, words = next(60); w < words; ++w) {
      switch (next(8)) {
        case 0: text += " [[note " + std::to_string(next(count + 20)) + "]]"; break;
        case 1: text += " [[Title " + std::to_string(next(count)) + "|shown]]"; break;
        case 2: text += " ![[pic" + std::to_string(next(5)) + ".png]]"; break;
        case 3: text += " #tag" + std::to_string(next(50)); break;
        case 4: text += " ![[note " + std::to_string(next(count)) + "#part]]"; break;
        default: text += " word" + std::to_string(next(300)); break;
      }
    }
    if (i % 50 == 7) text.clear();
    channel.write(path, text);
  }
}

// The whole index content, ids given as the paths of their notes (new ids are random).
Lines dump(base::Connection& db) {
  Lines all;
  for (const char* sql : {
           "SELECT rowid, path, title, mtime, sha256, frontmatter FROM notes ORDER BY rowid",
           "SELECT rowid, title, body FROM notes_fts ORDER BY rowid",
           "SELECT id, name FROM tags ORDER BY id",
           "SELECT coalesce(n.path, t.note_id), t.tag_id FROM note_tags t "
           "LEFT JOIN notes n ON n.id = t.note_id ORDER BY 1, 2",
           "SELECT l.id, coalesce(s.path, l.src_note_id), coalesce(d.path, 'NULL'), l.dst_path_raw, "
           "l.link_text, l.position FROM links l LEFT JOIN notes s ON s.id = l.src_note_id "
           "LEFT JOIN notes d ON d.id = l.dst_note_id ORDER BY l.id",
           "SELECT rowid, id, parent_id, name, path FROM folders ORDER BY rowid",
           "PRAGMA user_version"}) {
    all.push_back(std::string("-- ") + sql);
    for (std::string& row : rows(db, sql)) all.push_back(std::move(row));
  }
  return all;
}

class ParallelParse : public testing::ChannelTest {
 protected:
  // Rebuilds with `threads` workers; answers the log lines without the trailing ", N ms".
  Lines rebuild_with(unsigned threads) {
    LogCapture log;
    auto done = rebuild(*db, channel.root(), RebuildOptions{threads});
    EXPECT_TRUE(done) << done.error().text;
    Lines lines;
    for (const auto& [level, line] : log.lines) {
      lines.push_back(line.starts_with("[index] rebuild: ") && line.ends_with(" ms")
                          ? line.substr(0, line.rfind(", "))
                          : line);
    }
    return lines;
  }
  // Closes the index, puts back the saved copy of its file (or none) and opens it again.
  void reopen_from(const fs::path& saved) {
    db.reset();
    fs::remove_all(channel.path(".context"));
    if (!saved.empty()) {
      fs::create_directories(channel.path(".context"));
      fs::copy_file(saved, channel.path(".context/index.sqlite"));
    }
    auto opened = open_index(channel.root());
    ASSERT_TRUE(opened) << opened.error();
    db = std::make_unique<IndexDb>(std::move(*opened));
  }
  fs::path save_copy() {
    EXPECT_TRUE(c().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    fs::path copy = channel.root().parent_path() / (channel.root().filename().string() + ".saved");
    fs::remove(copy);
    fs::copy_file(channel.path(".context/index.sqlite"), copy);
    return copy;
  }
};

TEST_F(ParallelParse, SameRowsAndLinesAsOneThread) {
  write_channel(channel, 400);
  // A note that is not UTF-8 gets no row and its Warn line in its place.
  channel.write("f3/bad.md", std::string("caf\xE9"));

  Lines serial_lines = rebuild_with(0);
  Lines serial = dump(c());
  ASSERT_GT(serial.size(), 1000u);
  reopen_from({});
  EXPECT_EQ(rebuild_with(4), serial_lines);
  EXPECT_EQ(dump(c()), serial);

  // On a current index: notes edited, touched with the same bytes, added and removed.
  fs::path saved = save_copy();
  for (std::size_t i = 1; i < 400; i += 13) {
    fs::path file = channel.path("f" + std::to_string(i % 7) + "/" +
                                 (i % 3 == 0 ? "deep" + std::to_string(i % 5) + "/" : std::string()) +
                                 "note " + std::to_string(i) + ".md");
    if (!fs::exists(file)) continue;
    std::string text = tavlen::testing::read_text(file);
    if (i % 2) text += " [[note 3]] #edited";
    channel.write(fs::relative(file, channel.root()).string(), text);
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  }
  channel.write("f1/new one.md", "[[note 5]] #fresh");
  fs::remove(channel.path("f2/note 2.md"));

  serial_lines = rebuild_with(0);
  serial = dump(c());
  reopen_from(saved);
  EXPECT_EQ(rebuild_with(4), serial_lines);
  EXPECT_EQ(dump(c()), serial);
}

TEST_F(ParallelParse, FailedStatementMidwayKeepsTheIndexAsItWas) {
  write_channel(channel, 300);
  ASSERT_TRUE(rebuild(*db, channel.root(), RebuildOptions{4}));
  Lines before = dump(c());
  for (std::size_t i = 0; i < 300; i += 11) channel.write("f0/added " + std::to_string(i) + ".md", "x");

  exec("CREATE TEMP TRIGGER refuse AFTER INSERT ON notes WHEN new.path = 'f0/added 143.md' "
       "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END");
  auto failed = rebuild(*db, channel.root(), RebuildOptions{4});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "refused for the test");
  EXPECT_EQ(dump(c()), before);

  exec("DROP TRIGGER refuse");
  ASSERT_TRUE(rebuild(*db, channel.root(), RebuildOptions{4}));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes WHERE path LIKE 'f0/added %'"), "28");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes"), std::to_string(300 + 28));
}

// A channel's first open writes its links and tags without their indexes and its full text
// unmerged: a failure midway leaves the schema and FTS5's settings as they were, a success makes
// the indexes again as the schema has them and sets FTS5's merging back to its defaults.
TEST_F(ParallelParse, FirstOpenLeavesTheSchemaAndTheFullTextSettingsAsTheyWere) {
  write_channel(channel, 300);
  const char* schema = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name";
  const char* settings = "SELECT k, v FROM notes_fts_config WHERE k <> 'version' ORDER BY k";
  const Lines tables = rows(c(), schema);
  ASSERT_EQ(value(c(), "SELECT count(*) FROM sqlite_master WHERE name IN "
                       "('idx_links_dst', 'idx_links_src', 'idx_note_tags_note')"),
            "3");
  const Lines defaults = rows(c(), settings);

  exec("CREATE TEMP TRIGGER refuse AFTER INSERT ON links WHEN new.src_note_id = "
       "(SELECT id FROM notes WHERE rowid = 250) BEGIN SELECT RAISE(ABORT, 'refused for the test'); END");
  auto failed = rebuild(*db, channel.root(), RebuildOptions{4});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "refused for the test");
  EXPECT_EQ(rows(c(), schema), tables);
  EXPECT_EQ(rows(c(), settings), defaults);
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes"), "0");
  exec("DROP TRIGGER refuse");

  ASSERT_TRUE(rebuild(*db, channel.root(), RebuildOptions{4}));
  EXPECT_EQ(rows(c(), schema), tables);
  EXPECT_EQ(rows(c(), settings), (Lines{"automerge|4", "crisismerge|16", "hashsize|1048576"}));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes"), "300");
  EXPECT_GT(std::stoll(value(c(), "SELECT count(*) FROM links WHERE dst_note_id IS NOT NULL")), 0);
}

// A rebuild that wrote many pages leaves no write-ahead log behind it.
TEST_F(ParallelParse, BigRebuildLeavesNoLog) {
  std::string body;
  for (int i = 0; i < 1500; ++i) body += " word" + std::to_string(i);
  for (int i = 0; i < 300; ++i) channel.write("n" + std::to_string(i) + ".md", body);
  ASSERT_TRUE(rebuild(*db, channel.root()));
  EXPECT_GT(fs::file_size(channel.path(".context/index.sqlite")), 3'000'000u);
  EXPECT_EQ(fs::file_size(channel.path(".context/index.sqlite-wal")), 0u);
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'word1499'"), "300");
  // The large in-memory buffer of its writes was set back to FTS5's default before the commit.
  EXPECT_EQ(value(c(), "SELECT v FROM notes_fts_config WHERE k = 'hashsize'"), "1048576");
}

}  // namespace
}  // namespace tavlen::index

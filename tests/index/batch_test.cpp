#include "index/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "index/rename.h"
#include "index/reresolve.h"
#include "support/index_fixture.h"

namespace tavlen::index {
namespace {

using testing::LogCapture;
using testing::rows;
using testing::TempChannel;
using testing::value;
using Paths = std::vector<std::filesystem::path>;
using Lines = std::vector<std::string>;

// Bytes this process has handed to write calls so far ("wchar" of /proc/self/io).
std::uint64_t bytes_written() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t count = 0;
  while (io >> key >> count) {
    if (key == "wchar:") return count;
  }
  ADD_FAILURE() << "no wchar in /proc/self/io";
  return 0;
}

class Batch : public testing::ChannelTest {
 protected:
  IndexBatchOutcome index(const std::vector<std::string>& relative) {
    Paths paths;
    for (const auto& r : relative) paths.push_back(channel.path(r));
    auto outcome = index_notes(c(), channel.root(), paths);
    EXPECT_TRUE(outcome) << outcome.error().text;
    return outcome ? *outcome : IndexBatchOutcome{};
  }
  void write_and_index(const std::string& relative, const std::string& text) {
    channel.write(relative, text);
    ASSERT_TRUE(index_created_note(c(), channel.root(), channel.path(relative)));
  }
  std::string id_of(const std::string& relative) {
    return value(c(), "SELECT id FROM notes WHERE path = '" + relative + "'");
  }
  // "source path -> target path" for every link, unresolved ones as "-> NULL".
  Lines resolved() {
    return rows(c(),
                "SELECT s.path || ' ' || l.dst_path_raw || ' -> ' || coalesce(d.path, 'NULL') "
                "FROM links l JOIN notes s ON s.id = l.src_note_id "
                "LEFT JOIN notes d ON d.id = l.dst_note_id ORDER BY s.path, l.position");
  }
};

TEST_F(Batch, IndexesMarkdownSkipsOthersAndReportsFailuresPerPath) {
  channel.write("Notes/Plan.MD", "# Plan");
  channel.write("Notes/plan.txt", "text");
  channel.write("b.md", "b");
  std::filesystem::create_directories(channel.path("folder"));
  ASSERT_EQ(::mkfifo(channel.path("pipe.md").c_str(), 0600), 0);
  auto outcome = index_notes(c(), channel.root(),
                             {channel.path("Notes/Plan.MD"), channel.path("Notes/plan.txt"),
                              channel.path("folder"), "/outside/x.md", channel.path("gone.md"),
                              channel.path("pipe.md"), channel.path("b.md")});
  ASSERT_TRUE(outcome) << outcome.error().text;
  ASSERT_EQ(outcome->failed.size(), 3u);
  EXPECT_EQ(outcome->failed[0], (PathFailure{"/outside/x.md", "path is outside the channel"}));
  EXPECT_EQ(outcome->failed[1].path, channel.path("gone.md"));
  // A pipe named like a note is refused at once, never waited on.
  EXPECT_EQ(outcome->failed[2], (PathFailure{channel.path("pipe.md"), "not a regular file"}));
  EXPECT_TRUE(outcome->unchanged.empty());
  EXPECT_EQ(rows(c(), "SELECT path FROM notes ORDER BY path"), (Lines{"Notes/Plan.MD", "b.md"}));
  // Every ancestor folder of an indexed note has its row.
  EXPECT_EQ(rows(c(), "SELECT id, parent_id, name FROM folders"), Lines{"Notes|NULL|Notes"});

  // Indexing again: the unchanged file is recognised by its hash.
  auto again = index(std::vector<std::string>{"b.md"});
  EXPECT_EQ(again.unchanged, Paths{channel.path("b.md")});

  // An empty list opens no transaction and logs nothing.
  LogCapture log;
  auto empty = index_notes(c(), channel.root(), {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->failed.empty() && empty->unchanged.empty() && log.lines.empty());
  EXPECT_TRUE(index_created_note(c(), channel.root(), channel.path("Notes/plan.txt")));
}

TEST_F(Batch, AFailedPathLeavesNoHalfRowAndTheBatchCommits) {
  write_and_index("keep.md", "old [[x]]");
  write_and_index("clash.md", "c");
  // A second row under another id already claims the path clash.md will move to; a trigger makes
  // the upsert of fail.md fail after its notes row was written.
  ASSERT_TRUE(c().exec(
      "CREATE TEMP TRIGGER fail_links BEFORE INSERT ON links WHEN NEW.dst_path_raw = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'link write refused'); END"));
  channel.write("fail.md", "#tag [[boom]]");
  channel.write("keep.md", "new [[y]]");
  auto outcome = index(std::vector<std::string>{"fail.md", "keep.md"});
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].message, "link write refused");
  EXPECT_EQ(rows(c(), "SELECT path FROM notes ORDER BY path"), (Lines{"clash.md", "keep.md"}));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes_fts"), "2");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM note_tags"), "0");
  EXPECT_EQ(rows(c(), "SELECT dst_path_raw FROM links"), Lines{"y"});
}

// A note that fails for a reason of its own, in the middle of a batch of notes that index well.
// The failures are real ones: a file that is no text, something other than a file under a note's
// name, and a body longer than the database takes (the note's own row is in by then, and must not
// stay).
struct FailingNote {
  const char* name;
  std::function<void(const TempChannel&, base::Connection&)> make;  // puts "bad.md" in place
  std::string message;
  friend void PrintTo(const FailingNote& note, std::ostream* out) { *out << note.name; }
};

class BatchWithAFailingNote : public testing::ChannelTest,
                              public ::testing::WithParamInterface<FailingNote> {};

TEST_P(BatchWithAFailingNote, LeavesNoHalfRowAndIndexesTheOthers) {
  index({{"kept.md", "# Kept\n#old [[a]]"}});
  GetParam().make(channel, c());
  channel.write("a.md", "# A\n#ta [[b]]");
  channel.write("b.md", "# B\n#tb [[a]] [[kept]]");
  channel.write("kept.md", "# Kept again\n#new [[b]]");
  auto outcome = index_notes(c(), channel.root(),
                             {channel.path("a.md"), channel.path("bad.md"), channel.path("b.md"),
                              channel.path("kept.md")});
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_EQ(outcome->failed, (std::vector<PathFailure>{{channel.path("bad.md"), GetParam().message}}));
  EXPECT_EQ(rows(c(), "SELECT path || ' ' || title FROM notes ORDER BY path"),
            (Lines{"a.md A", "b.md B", "kept.md Kept again"}));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes_fts"), "3");
  EXPECT_EQ(rows(c(), "SELECT n.path || ' ' || t.name FROM note_tags nt JOIN notes n ON n.id = "
                      "nt.note_id JOIN tags t ON t.id = nt.tag_id ORDER BY n.path"),
            (Lines{"a.md ta", "b.md tb", "kept.md new"}));
  EXPECT_EQ(rows(c(), "SELECT count(*) FROM links l LEFT JOIN notes n ON n.id = l.src_note_id "
                      "WHERE n.id IS NULL"),
            Lines{"0"});
  // Every link that names a note points at it.
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links WHERE dst_note_id IS NULL"), "0");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links"), "4");
  auto search = rows(c(), "SELECT rowid FROM notes_fts WHERE notes_fts MATCH 'again'");
  EXPECT_EQ(search.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    RealFailures, BatchWithAFailingNote,
    ::testing::Values(
        FailingNote{"NotText",
                    [](const TempChannel& at, base::Connection&) { at.write("bad.md", "# Bad\n\xFF\xFE"); },
                    "stream did not contain valid UTF-8"},
        FailingNote{"APipe",
                    [](const TempChannel& at, base::Connection&) {
                      ASSERT_EQ(::mkfifo(at.path("bad.md").c_str(), 0600), 0);
                    },
                    "not a regular file"},
        FailingNote{"TooLongForTheDatabase",
                    [](const TempChannel& at, base::Connection& db) {
                      // Its notes row fits; its body is longer than the connection takes.
                      at.write("bad.md", "# Bad\n#bad [[a]]\n" + std::string(200000, 'w'));
                      sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 100000);
                    },
                    "string or blob too big"}),
    [](const ::testing::TestParamInfo<FailingNote>& info) { return std::string(info.param.name); });

// SQLite undoes the whole transaction when the database fills up: the batch fails with that
// text, and nothing of it stays.
TEST_F(Batch, ADatabaseThatFillsUpFailsTheWholeBatchWithItsOwnText) {
  write_and_index("kept.md", "# Kept");
  channel.write("a.md", "# A");
  std::string links;
  for (int i = 0; i < 30000; ++i) links += "[[far" + std::to_string(i) + "]] ";
  channel.write("big.md", "# Big\n" + links);
  const int pages = std::stoi(value(c(), "PRAGMA page_count"));
  exec("PRAGMA max_page_count = " + std::to_string(pages + 60));
  auto outcome = index_notes(c(), channel.root(), {channel.path("a.md"), channel.path("big.md")});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text, "database or disk is full");
  EXPECT_EQ(rows(c(), "SELECT path FROM notes"), Lines{"kept.md"});
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links"), "0");
}

TEST_F(Batch, LogsLargeBatchesAndUnchangedCounts) {
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) names.push_back("n" + std::to_string(i) + ".md");
  for (const auto& n : names) channel.write(n, n);
  index(std::vector<std::string>(names.begin(), names.begin() + 10));
  LogCapture log;
  index(names);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_TRUE(log.lines[0].second.starts_with("[index] index_notes: 50 files in ")) << log.lines[0].second;
  EXPECT_TRUE(log.lines[0].second.ends_with(" ms/file)"));
  EXPECT_EQ(log.lines[1].second, "[index] index_notes: 10 of 50 files unchanged");
  log.lines.clear();
  index(std::vector<std::string>(names.begin(), names.begin() + 49));
  EXPECT_TRUE(log.lines.empty());
}

// A batch writes its notes' full text together after their other rows: notes edited in it, taken
// against their rowid order and one of them twice, each keep exactly one full-text row, the new
// one, while the link key triggers are on.
TEST_F(Batch, EditedNotesKeepOneFullTextRowEach) {
  for (int i = 0; i < 6; ++i) write_and_index("n" + std::to_string(i) + ".md", "old" + std::to_string(i) + " [[n0]]");
  for (int i = 0; i < 6; ++i) channel.write("n" + std::to_string(i) + ".md", "new" + std::to_string(i) + " [[n1]]");
  auto outcome = index({"n5.md", "n3.md", "n4.md", "n3.md", "n1.md", "n0.md", "n2.md"});
  EXPECT_TRUE(outcome.failed.empty());
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes_fts"), "6");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'old*'"), "0");
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(value(c(), "SELECT n.path FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid "
                         "WHERE notes_fts MATCH 'new" + std::to_string(i) + "'"),
              "n" + std::to_string(i) + ".md");
  }
  EXPECT_TRUE(c().exec("INSERT INTO notes_fts (notes_fts) VALUES ('integrity-check')"));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links WHERE dst_path_raw = 'n1' AND dst_note_id IS NULL"), "0");
}

// A long list holds its full-text rows back: a failing note in its middle undoes the first pass,
// and the second, a savepoint per path, still indexes every other note's text.
TEST_F(Batch, ALongListWithAFailingNoteIndexesEveryOtherText) {
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 300; ++i) {
    channel.write("n" + std::to_string(i) + ".md", "# N" + std::to_string(i) + "\nword" +
                                                     std::to_string(i) + " shared");
    paths.push_back(channel.path("n" + std::to_string(i) + ".md"));
    if (i == 150) {
      channel.write("bad.md", "# Bad\n\xFF\xFE");
      paths.push_back(channel.path("bad.md"));
    }
  }
  auto outcome = index_notes(c(), channel.root(), paths);
  ASSERT_TRUE(outcome) << outcome.error().text;
  ASSERT_EQ(outcome->failed.size(), 1u);
  EXPECT_EQ(outcome->failed[0].path, channel.path("bad.md"));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'shared'"), "300");
  for (int i : {0, 149, 150, 151, 299}) {
    EXPECT_EQ(value(c(), "SELECT n.path FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid "
                         "WHERE notes_fts MATCH 'word" + std::to_string(i) + "'"),
              "n" + std::to_string(i) + ".md");
  }
}

TEST_F(Batch, RemovalsByPathAndPrefix) {
  for (const char* n : {"notes/a.md", "notes/x/b.md", "notes2/c.md", "notes-old/d.md", "e.md"}) {
    write_and_index(n, std::string("[[c]] #t ") + n);
  }
  ASSERT_TRUE(write_folder_row(c(), "notes/x", "x"));
  auto failures = remove_indexed_paths(
      c(), channel.root(),
      {channel.path("notes"), channel.path("unknown.md"), channel.root(), "/elsewhere"});
  ASSERT_TRUE(failures) << failures.error().text;
  EXPECT_EQ(*failures, (std::vector<PathFailure>{{"/elsewhere", "path is outside the channel"}}));
  EXPECT_EQ(rows(c(), "SELECT path FROM notes ORDER BY path"),
            (Lines{"e.md", "notes-old/d.md", "notes2/c.md"}));
  EXPECT_EQ(rows(c(), "SELECT path FROM folders ORDER BY path"), (Lines{"notes-old", "notes2"}));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes_fts"), "3");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM note_tags"), "3");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links"), "3");
  ASSERT_TRUE(forget_indexed_path(c(), channel.root(), channel.path("e.md")));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes"), "2");
  // Tag names stay.
  EXPECT_EQ(value(c(), "SELECT count(*) FROM tags"), "1");
}

TEST_F(Batch, ABusyDatabaseFailsTheWholeBatchAsBusy) {
  write_and_index("kept.md", "# Kept");
  channel.write("kept.md", "# Edited");
  channel.write("new.md", "# New");
  // Another connection to the same file holds the write lock.
  auto other = open_index(channel.root());
  ASSERT_TRUE(other) << other.error();
  ASSERT_TRUE(other->connection.exec("BEGIN IMMEDIATE"));

  auto indexed = index_notes(c(), channel.root(), {channel.path("kept.md"), channel.path("new.md")});
  ASSERT_FALSE(indexed);
  EXPECT_TRUE(indexed.error().busy()) << indexed.error().text;
  auto removed = remove_indexed_paths(c(), channel.root(), {channel.path("kept.md")});
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().busy()) << removed.error().text;
  EXPECT_EQ(rows(c(), "SELECT path || ' ' || title FROM notes"), (Lines{"kept.md Kept"}));

  // Once the other connection is done, the same batch goes through.
  ASSERT_TRUE(other->connection.exec("COMMIT"));
  auto again = index_notes(c(), channel.root(), {channel.path("kept.md"), channel.path("new.md")});
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_TRUE(again->failed.empty());
  EXPECT_EQ(rows(c(), "SELECT path || ' ' || title FROM notes ORDER BY path"),
            (Lines{"kept.md Edited", "new.md New"}));
}

TEST_F(Batch, FolderRows) {
  ASSERT_TRUE(write_folder_row(c(), "a/b/c", "old"));
  ASSERT_TRUE(write_folder_row(c(), "a", "a"));
  ASSERT_TRUE(write_folder_row(c(), "a/b/c", "c"));  // an existing row takes the new name
  EXPECT_EQ(rows(c(), "SELECT id, parent_id, name, path FROM folders ORDER BY id"),
            (Lines{"a|NULL|a|a", "a/b/c|a/b|c|a/b/c"}));
  auto listed = list_indexed_folders(c());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
}

// SQLite copies every page a statement changes to the sub-journal before it changes it, and a
// statement on `links` fires the key triggers, so one statement per link wrote 14 to 22 KiB per
// link: a note of 200,000 links wrote gigabytes into the temporary folder.
TEST_F(Batch, IndexingANoteWritesInProportionToItsLinks) {
  write_and_index("other.md", "[[x]]");  // the key tables and their triggers in place, as in use
  auto written_for = [&](std::size_t links) {
    std::string text;
    // Half of them wait for a note, half find one (and are updated by the re-resolution).
    for (std::size_t i = 0; i < links; ++i)
      text += i % 2 ? "[[other]] " : "[[t" + std::to_string(i) + "]] ";
    std::string relative = "n" + std::to_string(links) + ".md";
    channel.write(relative, text);
    std::uint64_t before = bytes_written();
    EXPECT_TRUE(index_created_note(c(), channel.root(), channel.path(relative)));
    std::uint64_t written = bytes_written() - before;
    EXPECT_EQ(value(c(), "SELECT count(*) FROM links l JOIN notes n ON n.id = l.src_note_id "
                         "WHERE n.path = '" + relative + "'"),
              std::to_string(links));
    return written;
  };
  const std::uint64_t single = written_for(4000);
  const std::uint64_t twice = written_for(8000);
  EXPECT_LT(twice, 8000u * 1024) << "more than a KiB written per link";
  EXPECT_LT(twice, single * 5 / 2) << single << " bytes for 4000 links, " << twice << " for 8000";
}

TEST_F(Batch, RenamedNoteKeepsItsIdAndEveryLinkToIt) {
  write_and_index("a.md", "# Alpha\nbody");
  write_and_index("src1.md", "[[a]] and [[Alpha]]");
  write_and_index("dir/src2.md", "![[a.md]]");
  std::string id = id_of("a.md");
  ASSERT_EQ(resolved(), (Lines{"dir/src2.md a.md -> a.md", "src1.md a -> a.md",
                               "src1.md Alpha -> a.md"}));

  std::filesystem::rename(channel.path("a.md"), channel.path("b.md"));
  ASSERT_TRUE(rename_indexed_path(c(), channel.root(), channel.path("a.md"), channel.path("b.md")));
  EXPECT_EQ(id_of("b.md"), id);
  EXPECT_NE(value(c(), "SELECT sha256 FROM notes WHERE path = 'b.md'"), "NULL");
  // [[a]] and [[a.md]] no longer name a note; the title still does.
  EXPECT_EQ(resolved(), (Lines{"dir/src2.md a.md -> NULL", "src1.md a -> NULL",
                               "src1.md Alpha -> b.md"}));

  // With the old path as a former path, the old links reach it again.
  ASSERT_TRUE(c().exec(("INSERT INTO note_former_paths VALUES ('" + id + "', 'a.md')").c_str()));
  ASSERT_TRUE(reresolve_links(c(), std::vector<std::string>{id}));
  EXPECT_EQ(resolved(), (Lines{"dir/src2.md a.md -> b.md", "src1.md a -> b.md",
                               "src1.md Alpha -> b.md"}));
}

TEST_F(Batch, CreatedNoteResolvesLinksThatWaitedForIt) {
  write_and_index("src.md", "[[Later]] [[other/Later]]");
  EXPECT_EQ(resolved(), (Lines{"src.md Later -> NULL", "src.md other/Later -> NULL"}));
  write_and_index("other/Later.md", "here");
  EXPECT_EQ(resolved(), (Lines{"src.md Later -> other/Later.md",
                               "src.md other/Later -> other/Later.md"}));
  // A second note of that name makes the bare link ambiguous, so it is NULL again.
  write_and_index("more/later.md", "also");
  EXPECT_EQ(resolved(), (Lines{"src.md Later -> NULL", "src.md other/Later -> other/Later.md"}));
  // Removing it makes the link unique again.
  ASSERT_TRUE(forget_indexed_path(c(), channel.root(), channel.path("more/later.md")));
  EXPECT_EQ(resolved(), (Lines{"src.md Later -> other/Later.md",
                               "src.md other/Later -> other/Later.md"}));
  // A removed target leaves its links NULL.
  ASSERT_TRUE(forget_indexed_path(c(), channel.root(), channel.path("other")));
  EXPECT_EQ(resolved(), (Lines{"src.md Later -> NULL", "src.md other/Later -> NULL"}));
}

TEST_F(Batch, ReresolutionWritesNothingWhenNothingChanged) {
  write_and_index("a.md", "[[b]] [[]] [[c]]");
  write_and_index("b.md", "x");
  ASSERT_TRUE(c().exec("INSERT INTO links (src_note_id, dst_path_raw) VALUES ('z', NULL)"));
  ASSERT_TRUE(reresolve_links(c(), std::nullopt));
  ASSERT_TRUE(c().exec("CREATE TEMP TABLE writes (n INTEGER);"
                       "CREATE TEMP TRIGGER count_writes AFTER UPDATE ON links "
                       "BEGIN INSERT INTO writes VALUES (1); END"));
  ASSERT_TRUE(reresolve_links(c(), std::nullopt));
  ASSERT_TRUE(reresolve_links(c(), std::vector<std::string>{}));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM writes"), "0");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links WHERE dst_note_id IS NULL"), "2");
}

TEST_F(Batch, RenamedFolderMovesNotesAndFolderRowsUnderIt) {
  write_and_index("a/b/n.md", "[[m]]");
  write_and_index("a/b/c/m.md", "m");
  write_and_index("a/bc/k.md", "k");
  std::string hash = value(c(), "SELECT sha256 FROM notes WHERE path = 'a/b/n.md'");
  std::filesystem::create_directories(channel.path("x"));
  std::filesystem::rename(channel.path("a/b"), channel.path("x/y"));
  ASSERT_TRUE(rename_indexed_path(c(), channel.root(), channel.path("a/b"), channel.path("x/y")));
  EXPECT_EQ(rows(c(), "SELECT path FROM notes ORDER BY path"),
            (Lines{"a/bc/k.md", "x/y/c/m.md", "x/y/n.md"}));
  EXPECT_EQ(value(c(), "SELECT sha256 FROM notes WHERE path = 'x/y/n.md'"), hash);
  EXPECT_EQ(rows(c(), "SELECT id || ' ' || coalesce(parent_id, '-') || ' ' || name FROM folders "
                      "ORDER BY id"),
            (Lines{"a - a", "a/bc a bc", "x/y x y", "x/y/c x/y c"}));
  EXPECT_EQ(resolved(), Lines{"x/y/n.md m -> x/y/c/m.md"});
}

TEST_F(Batch, RenameFailuresAndUnreadableTargets) {
  write_and_index("a.md", "a");
  write_and_index("b.md", "b");
  // Onto a path another row holds: SQLite's uniqueness message, nothing changed.
  auto clash = rename_indexed_path(c(), channel.root(), channel.path("a.md"), channel.path("b.md"));
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "UNIQUE constraint failed: notes.path");
  EXPECT_EQ(rows(c(), "SELECT path FROM notes ORDER BY path"), (Lines{"a.md", "b.md"}));

  // A new place whose file cannot be read: the rename is kept and the note marked for re-reading.
  channel.write("c.md", "\xFF bad");
  LogCapture log;
  ASSERT_TRUE(rename_indexed_path(c(), channel.root(), channel.path("a.md"), channel.path("c.md")));
  EXPECT_EQ(value(c(), "SELECT sha256, mtime FROM notes WHERE path = 'c.md'"), "NULL|0");
  EXPECT_TRUE(log.contains(LogLevel::Warn,
                           "[index] rename: could not read \xE2\x81\xA8" "c.md\xE2\x81\xA9 again "
                           "(stream did not contain valid UTF-8); it is read on its next index"));
  EXPECT_FALSE(rename_indexed_path(c(), channel.root(), "/elsewhere/a.md", channel.path("d.md")));
}

}  // namespace
}  // namespace tavlen::index

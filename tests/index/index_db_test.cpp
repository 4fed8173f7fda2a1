/*
 * Opens per-channel SQLite indexes on disk through open_index and checks what the opened
 * connection and the file then hold. Tests start from a temporary channel folder; some first put
 * an older table, a blocking file or wrong bytes at .context/index.sqlite, so that open_index or
 * check_whole_index has to deal with it. Connections are closed by leaving an inner scope before a
 * file is reopened or edited, which makes the later reads come from disk rather than from the
 * earlier handle. The last tests use a second connection, then several threads, on one index to
 * cover lock waiting.
 */
#include "index/index_db.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "support/index_fixture.h"

namespace tavlen::index {
namespace {

using testing::LogCapture;
using testing::rows;
using testing::TempChannel;
using testing::value;

TEST(IndexDb, FreshFolderGetsContextSchemaSeedRowAndSettings) {
  TempChannel channel;
  auto db = open_index(channel.root());
  ASSERT_TRUE(db.has_value()) << db.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(channel.path(".context/index.sqlite")));
  EXPECT_FALSE(db->rebuilt);
  base::Connection& c = db->connection;
  // WAL mode is recorded in the database file, but foreign_keys, busy_timeout and synchronous
  // belong to the connection, so they have to be set again on each open.
  EXPECT_EQ(value(c, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(value(c, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(value(c, "PRAGMA busy_timeout"), "5000");
  EXPECT_EQ(value(c, "PRAGMA synchronous"), "1");  // NORMAL
  EXPECT_EQ(value(c, "PRAGMA user_version"), "0");
  // The seed row reads as id 1, no marker, gen 0. Later tests rely on this start, such as the gen
  // count after three changes.
  EXPECT_EQ(rows(c, "SELECT * FROM sync_marker"), std::vector<std::string>{"1|NULL|0"});
  for (const char* table : {"notes", "notes_fts", "tags", "note_tags", "links", "folders",
                            "links_across", "yjs_updates", "yjs_snapshot", "yjs_disk_replica",
                            "note_ui_state", "note_former_paths"}) {
    EXPECT_EQ(value(c, std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  EXPECT_EQ(value(c, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), "5");
  // In LIKE the underscore matches any one character. The indexes SQLite makes itself for PRIMARY
  // KEY and UNIQUE are named sqlite_autoindex_..., so they stay out of this count.
  EXPECT_EQ(value(c, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"),
            "5");
}

TEST(IndexDb, ReopenKeepsDataAndMarker) {
  TempChannel channel;
  {
    auto db = open_index(channel.root());
    ASSERT_TRUE(db);
    // Both values differ from the seed row, so an open that wrote the seed again would give NULL|0
    // below instead of m|7.
    ASSERT_TRUE(db->connection.exec(
        "INSERT INTO notes (id, path) VALUES ('n1', 'a.md');"
        "UPDATE sync_marker SET marker = 'm', gen = 7"));
  }
  auto db = open_index(channel.root());
  ASSERT_TRUE(db);
  EXPECT_EQ(value(db->connection, "SELECT marker, gen FROM sync_marker"), "m|7");
  EXPECT_EQ(value(db->connection, "SELECT path FROM notes"), "a.md");
}

TEST(IndexDb, OlderFileGainsMissingTables) {
  TempChannel channel;
  // SQLite creates a missing database file but not its parent folder, so the folder has to exist
  // before the plain open.
  std::filesystem::create_directories(channel.path(".context"));
  {
    auto old = base::Connection::open(channel.path(".context/index.sqlite").string());
    ASSERT_TRUE(old);
    // Only notes exists here, and it holds a row. The open must add the other tables around it
    // without replacing it, which the kept title shows.
    ASSERT_TRUE(old->exec(
        "CREATE TABLE notes (id TEXT PRIMARY KEY, path TEXT UNIQUE NOT NULL, title TEXT,"
        " mtime INTEGER, sha256 TEXT, frontmatter TEXT);"
        "INSERT INTO notes (id, path, title) VALUES ('n1', 'a.md', 'A')"));
  }
  auto db = open_index(channel.root());
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(value(db->connection, "SELECT title FROM notes"), "A");
  EXPECT_EQ(value(db->connection, "SELECT count(*) FROM note_former_paths"), "0");
  EXPECT_EQ(value(db->connection, "SELECT count(*) FROM links_across"), "0");
}

TEST(IndexDb, OlderReplicaShapesAreRemadeCurrentOneKept) {
  struct Case {
    const char* create;
    const char* columns;
  };
  // Each case differs from the current shape in one way: the first lacks the two pending columns,
  // the second has the same names in the same order but declares state NOT NULL, and the third has
  // the columns in another order. Comparing names alone would miss the second, and comparing them
  // as a set would miss the third.
  const Case cases[] = {
      {"CREATE TABLE yjs_disk_replica (doc_id TEXT PRIMARY KEY, state BLOB, updated_at INTEGER)",
       "doc_id, state, updated_at"},
      {"CREATE TABLE yjs_disk_replica (doc_id TEXT PRIMARY KEY, state BLOB NOT NULL,"
       " pending_state BLOB, pending_hash TEXT, updated_at INTEGER)",
       "doc_id, state, pending_state, pending_hash, updated_at"},
      {"CREATE TABLE yjs_disk_replica (doc_id TEXT PRIMARY KEY, pending_state BLOB, state BLOB,"
       " pending_hash TEXT, updated_at INTEGER)",
       "doc_id, pending_state, state, pending_hash, updated_at"},
  };
  for (const Case& c : cases) {
    TempChannel channel;
    std::filesystem::create_directories(channel.path(".context"));
    {
      auto old = base::Connection::open(channel.path(".context/index.sqlite").string());
      ASSERT_TRUE(old);
      ASSERT_TRUE(old->exec(c.create));
      // The row gives state a value because the second case refuses NULL there. Its absence after
      // the open shows that the table was remade empty, not altered in place.
      ASSERT_TRUE(old->exec("INSERT INTO yjs_disk_replica (doc_id, state) VALUES ('d', x'01')"));
    }
    LogCapture log;
    auto db = open_index(channel.root());
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(value(db->connection, "SELECT count(*) FROM yjs_disk_replica"), "0") << c.columns;
    EXPECT_TRUE(log.contains(LogLevel::Warn, std::string("[index] yjs_disk_replica has an older shape (") +
                                                 c.columns +
                                                 "); remaking it, the bridge derives replicas again"));
    EXPECT_EQ(rows(db->connection, "SELECT name FROM pragma_table_info('yjs_disk_replica')"),
              (std::vector<std::string>{"doc_id", "state", "pending_state", "pending_hash",
                                        "updated_at"}));
  }
  // The current shape is never touched.
  TempChannel channel;
  {
    auto db = open_index(channel.root());
    // Leaving state out works because the current shape allows NULL in it.
    ASSERT_TRUE(db->connection.exec("INSERT INTO yjs_disk_replica (doc_id) VALUES ('d')"));
  }
  // Capture starts after the first open, so the empty log speaks for the reopen alone.
  LogCapture log;
  auto db = open_index(channel.root());
  EXPECT_EQ(value(db->connection, "SELECT count(*) FROM yjs_disk_replica"), "1");
  EXPECT_TRUE(log.lines.empty());
}

TEST(IndexDb, TriggersMoveGenAndClearMarkerOnlyForUpdatesAndSnapshots) {
  TempChannel channel;
  auto db = open_index(channel.root());
  base::Connection& c = db->connection;
  // The marker needs a value first, since clearing one that is already NULL would not show.
  ASSERT_TRUE(c.exec("UPDATE sync_marker SET marker = 'm'"));
  ASSERT_TRUE(c.exec("INSERT INTO yjs_disk_replica (doc_id) VALUES ('d');"
                     "INSERT INTO note_ui_state (doc_id, state) VALUES ('d', '{}')"));
  EXPECT_EQ(value(c, "SELECT marker, gen FROM sync_marker"), "m|0");
  // SQLite triggers fire per row: two inserts and one delete move gen from 0 to 3 and leave the
  // marker NULL. The first row of the new table gets id 1, which is the one deleted.
  ASSERT_TRUE(c.exec("INSERT INTO yjs_updates (doc_id) VALUES ('d');"
                     "INSERT INTO yjs_updates (doc_id) VALUES ('d');"
                     "DELETE FROM yjs_updates WHERE id = 1"));
  EXPECT_EQ(value(c, "SELECT marker, gen FROM sync_marker"), "NULL|3");
  // The marker and gen values are those the seed row already holds, so it is the id of 2 that the
  // CHECK refuses. This keeps the table at one row.
  auto second = c.exec("INSERT INTO sync_marker (id, marker, gen) VALUES (2, NULL, 0)");
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().text.find("CHECK constraint failed"), std::string::npos)
      << second.error().text;
}

TEST(IndexDb, UnusableLocationsFailWithTheirTexts) {
  TempChannel channel;
  std::filesystem::path blocked = channel.path("blocked");
  std::filesystem::create_directories(blocked);
  // A regular file holds the name .context, so the folder cannot be created. Only the start of the
  // error is compared, because what follows the colon comes with the particular failure.
  channel.write("blocked/.context", "a file in the way");
  auto db = open_index(blocked);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().starts_with("Couldn't create the folder " + (blocked / ".context").string() +
                                     ": "))
      << db.error();

  std::filesystem::path damaged = channel.path("damaged");
  // The file must have content: SQLite takes an empty file as a new database, while these bytes
  // fail its header check and give its own error text.
  channel.write("damaged/.context/index.sqlite", std::string(4096, 'x'));
  auto broken = open_index(damaged);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "file is not a database");
}

// Damage that no command has read yet, made through a plain connection of SQLite's own (the
// index's connections refuse to write FTS5's shadow tables): a page of the editing history
// overwritten, and search data whose bytes are wrong on pages that are each sound, which only
// FTS5's own check sees.
TEST(IndexDb, WholeFileCheckFindsDamageNoStatementReadYet) {
  struct Case {
    const char* name;
    bool page;  // an overwritten page, else wrong search data
  };
  for (const Case& kind : {Case{"a history page zeroed", true}, Case{"search data rewritten", false}}) {
    SCOPED_TRACE(kind.name);
    TempChannel channel;
    std::int64_t history_root = 0;
    std::int64_t page_size = 0;
    {
      auto opened = open_index(channel.root());
      ASSERT_TRUE(opened) << opened.error();
      base::Connection& c = opened->connection;
      // 200 rows of 900 random bytes come to at least 180,000 bytes, more than SQLite's largest
      // page of 65,536, so the table spreads over several pages below its root.
      ASSERT_TRUE(c.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                         "INSERT INTO yjs_updates (doc_id, \"update\", created_at) "
                         "SELECT 'doc', randomblob(900), i FROM n"));
      ASSERT_TRUE(c.exec("INSERT INTO notes_fts (rowid, title, body) VALUES "
                         "(1, 'alder', 'brook cedar'), (2, 'dune', 'ember fjord')"));
      EXPECT_TRUE(check_whole_index(c)) << "a whole index";
      history_root = std::stoll(value(c, "SELECT rootpage FROM sqlite_master WHERE name = 'yjs_updates'"));
      page_size = std::stoll(value(c, "PRAGMA page_size"));
      // Moves the logged pages into the main file and empties the WAL. Otherwise a newer copy of a
      // page in the WAL could hide the bytes overwritten in the main file.
      ASSERT_TRUE(c.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const std::filesystem::path file = channel.path(".context/index.sqlite");
    if (kind.page) {
      std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
      // SQLite numbers pages from 1, so page 5 with 4096-byte pages starts at byte 16384.
      bytes.seekp((history_root - 1) * page_size);
      bytes.write(std::string(static_cast<std::size_t>(page_size), '\0').data(), page_size);
    } else {
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
      // Each blob keeps its length, so the rows and the pages that hold them stay well formed and
      // just the search content is wrong.
      EXPECT_EQ(sqlite3_exec(raw, "UPDATE notes_fts_data SET block = zeroblob(length(block)) WHERE id > 10",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
      EXPECT_EQ(sqlite3_close(raw), SQLITE_OK);
    }
    // A plain connection is used instead of open_index, so its schema work does not run over the
    // damaged file before the check does.
    auto reopened = base::Connection::open(file.string());
    ASSERT_TRUE(reopened);
    if (!kind.page) {
      // Shows that the page structure passes, so the failure below has to come from the search
      // data.
      EXPECT_EQ(value(*reopened, "PRAGMA quick_check"), "ok");
    }
    auto checked = check_whole_index(*reopened);
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().damaged()) << checked.error().text;
    EXPECT_FALSE(checked.error().text.empty());
  }
}

TEST(IndexDb, LockHeldElsewhereFailsAfterTheBusyTimeout) {
  TempChannel channel;
  auto db = open_index(channel.root());
  ASSERT_TRUE(db);
  auto other = base::Connection::open(channel.path(".context/index.sqlite").string());
  ASSERT_TRUE(other);
  // BEGIN IMMEDIATE takes the write lock at once, and the open transaction holds it until the
  // ROLLBACK at the end. WAL allows one writer at a time, so the other connection's insert has to
  // wait.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE; INSERT INTO tags (name) VALUES ('x')"));
  auto start = std::chrono::steady_clock::now();
  auto write = db->connection.exec("INSERT INTO tags (name) VALUES ('y')");
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text, "database is locked");
  EXPECT_TRUE(write.error().busy());
  // The timeout is 5000 ms; the bound sits 100 ms lower to allow for timing slack. An immediate
  // refusal would fail here even though its error text is the same.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  ASSERT_TRUE(other->exec("ROLLBACK"));
}

// Opens of one channel at once wait for each other: the busy timeout is in force before the
// switch to WAL, which takes a lock. Repeated on fresh folders, where the first opens race to
// create the file and its schema.
TEST(IndexDb, OpensOfOneChannelAtOnceAllSucceed) {
  for (int round = 0; round < 10; ++round) {
    TempChannel channel;
    // Sized before the threads start, so the vector never reallocates while they write. Each
    // thread touches its own slot, which needs no lock.
    std::vector<std::string> failures(6);
    std::vector<std::thread> openers;
    for (std::size_t i = 0; i < failures.size(); ++i) {
      // The index is captured by value because the loop goes on changing i while the thread runs;
      // the rest is shared by reference and outlives the threads, which are joined within the
      // round.
      openers.emplace_back([&, i] {
        auto db = open_index(channel.root());
        if (!db) failures[i] = db.error();
      });
    }
    // The joins must come before the slots are read, since they make the threads' writes visible
    // here.
    for (auto& t : openers) t.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "") << "round " << round;
  }
}

}  // namespace
}  // namespace tavlen::index

/*
 * Checks how failures of SQLite come back through the connection wrapper: each carries a text and
 * says through busy() whether it came from a lock, so that the same work may succeed later. The
 * fixture opens two connections to one file, and the tests make them collide, or make one
 * connection collide with itself. Other errors must keep their text and not count as busy. The
 * last test looks at what a connection allows a database's schema to do.
 */
#include "base/sqlite.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace tavlen::base {
namespace {

using tavlen::testing::ScratchFolder;

// Two connections to one real database file with a table `t (x)`. Neither sets a busy timeout,
// so a call that meets the other's lock fails at once.
class SqliteFailures : public ::testing::Test {
 protected:
  // The connections are opened by the member initialisers, so this is the first place to check
  // them; a fatal failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // UNIQUE is there for the test that provokes a constraint error.
    ASSERT_TRUE(first->exec("CREATE TABLE t (x INTEGER UNIQUE)"));
  }

  static std::expected<Connection, Failure> open(const ScratchFolder& dir) {
    return Connection::open((dir / "db.sqlite").string());
  }

  // Declared before the connections, since they open their file in it; members are destroyed in
  // reverse, so both close first.
  ScratchFolder dir;
  std::expected<Connection, Failure> first = open(dir);
  std::expected<Connection, Failure> second = open(dir);
};

TEST_F(SqliteFailures, AWriteLockHeldByAnotherConnectionFailsBusy) {
  // IMMEDIATE takes the write lock at once and holds it until the ROLLBACK below.
  ASSERT_TRUE(second->exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (1)"));
  const std::vector<std::pair<const char*, std::function<std::expected<void, Failure>()>>> calls = {
      {"exec", [&] { return first->exec("INSERT INTO t VALUES (2)"); }},
      {"step", [&]() -> std::expected<void, Failure> {
         // Preparing only reads the schema, which the other's lock still allows; the write in
         // run() is what meets it.
         auto insert = first->prepare("INSERT INTO t VALUES (?1)");
         if (!insert) return std::unexpected(insert.error());
         return insert->bind(1, std::int64_t{3}).run();
       }},
      {"begin immediate", [&] { return first->exec("BEGIN IMMEDIATE"); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    auto done = call();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, "database is locked");
    EXPECT_TRUE(done.error().busy());
  }
  ASSERT_TRUE(second->exec("ROLLBACK"));
  // The same insert that failed above now works, so the failure left the connection usable.
  EXPECT_TRUE(first->exec("INSERT INTO t VALUES (2)"));
}

// The case a long rebuild meets: its deferred transaction read before another connection wrote,
// so it cannot take the write lock; the same work tried again succeeds.
TEST_F(SqliteFailures, AReadSnapshotOvertakenByAnotherWriterFailsBusy) {
  // In WAL mode a writer can commit while another connection is reading, which this collision
  // needs.
  ASSERT_TRUE(first->exec("PRAGMA journal_mode = WAL"));
  bool overtaken_once = false;
  // An early return destroys the transaction object. That has to end the transaction, as SQLite
  // does not nest BEGIN and the second attempt starts a new one.
  auto attempt = [&]() -> std::expected<void, Failure> {
    auto transaction = Transaction::begin(*first);
    if (!transaction) return std::unexpected(transaction.error());
    auto count = first->prepare("SELECT count(*) FROM t");
    if (!count) return std::unexpected(count.error());
    // The first read fixes the snapshot; a deferred BEGIN alone does not.
    if (auto row = count->step(); !row) return std::unexpected(row.error());
    if (!overtaken_once) {
      overtaken_once = true;
      // Commits on its own, which leaves the first connection's snapshot out of date. It runs in
      // the first attempt only.
      if (auto written = second->exec("INSERT INTO t VALUES (1)"); !written) return written;
    }
    // A stale snapshot cannot be upgraded to a write, and waiting would not help: the transaction
    // has to start over.
    if (auto written = first->exec("INSERT INTO t VALUES (2)"); !written) return written;
    return transaction->commit();
  };
  auto overtaken = attempt();
  ASSERT_FALSE(overtaken);
  EXPECT_EQ(overtaken.error().text, "database is locked");
  EXPECT_TRUE(overtaken.error().busy());
  EXPECT_TRUE(attempt());
}

// A table that a statement of the same connection is still reading cannot be dropped: LOCKED.
TEST_F(SqliteFailures, ATableInUseByTheSameConnectionFailsBusy) {
  // Two rows, so that after one step the statement still has a row to read and stays active.
  ASSERT_TRUE(first->exec("INSERT INTO t VALUES (1), (2)"));
  auto reading = first->prepare("SELECT x FROM t");
  ASSERT_TRUE(reading);
  ASSERT_TRUE(reading->step().value_or(false));
  auto dropped = first->exec("DROP TABLE t");
  ASSERT_FALSE(dropped);
  // A different text from the lock between connections, but busy() must cover both.
  EXPECT_EQ(dropped.error().text, "database table is locked");
  EXPECT_TRUE(dropped.error().busy());
}

TEST_F(SqliteFailures, OtherFailuresKeepTheirTextAndAreNotBusy) {
  ASSERT_TRUE(first->exec("INSERT INTO t VALUES (1)"));
  const std::vector<std::pair<std::function<std::expected<void, Failure>()>, std::string>> calls = {
      {[&] { return first->exec("INSERT INTO t VALUES (1)"); }, "UNIQUE constraint failed: t.x"},
      {[&] { return first->exec("SELEC 1"); }, "near \"SELEC\": syntax error"},
      {[&]() -> std::expected<void, Failure> {
         auto query = first->prepare("SELECT * FROM missing");
         if (!query) return std::unexpected(query.error());
         return {};
       },
       "no such table: missing"},
      {[&]() -> std::expected<void, Failure> {
         auto query = first->prepare("SELECT x FROM t");
         if (!query) return std::unexpected(query.error());
         // A column can be read only once step() has reached a row.
         if (auto row = query->step(); !row) return std::unexpected(row.error());
         // The integer is refused as text, not converted.
         if (auto text = query->text(0); !text) return std::unexpected(text.error());
         return {};
       },
       "Invalid column type an integer at index: 0, name: x (expected text)"},
      {[&]() -> std::expected<void, Failure> {
         auto savepoint = Savepoint::begin(*first, "Not-Plain");
         if (!savepoint) return std::unexpected(savepoint.error());
         return {};
       },
       "invalid savepoint name Not-Plain"},
  };
  for (const auto& [call, text] : calls) {
    SCOPED_TRACE(text);
    auto done = call();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, text);
    // Trying again would fail in the same way.
    EXPECT_FALSE(done.error().busy());
  }
}

// A database file may come from elsewhere: its schema can neither be rewritten in place nor be
// trusted to call functions from its triggers and views.
TEST_F(SqliteFailures, TheSchemaCannotBeWrittenAndIsNotTrusted) {
  ASSERT_TRUE(first->exec("PRAGMA writable_schema = ON"));
  auto rewritten = first->exec("UPDATE sqlite_master SET sql = 'CREATE TABLE t (y)' WHERE name = 't'");
  ASSERT_FALSE(rewritten);
  EXPECT_EQ(rewritten.error().text, "table sqlite_master may not be modified");
  auto trusted = first->prepare("PRAGMA trusted_schema");
  ASSERT_TRUE(trusted);
  auto row = trusted->step();
  // Two checks: the step did not fail, and it found a row.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(trusted->column_int(0), 0);
}

}  // namespace
}  // namespace tavlen::base

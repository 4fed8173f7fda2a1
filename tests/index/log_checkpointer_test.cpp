#include "index/log_checkpointer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "index/index_connection.h"
#include "index/index_db.h"
#include "support/index_fixture.h"

namespace tavlen::index {
namespace {

using testing::TempChannel;

// Commits `count` transactions of one small row each: a frame or two in the log per commit.
void commit_rows(base::Connection& db, int count) {
  ASSERT_TRUE(db.exec("CREATE TABLE IF NOT EXISTS filler (body BLOB)"));
  for (int i = 0; i < count; ++i) {
    auto insert = db.prepare("INSERT INTO filler VALUES (zeroblob(100))");
    ASSERT_TRUE(insert && insert->run());
  }
}

// Frames in the log, and of them the frames copied into the database, by a checkpoint of `db`'s own.
std::pair<int, int> log_frames(base::Connection& db) {
  int frames = -1;
  int copied = -1;
  sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
  return {frames, copied};
}

// The two salts of a log's header (bytes 16 to 23), which change each time the log starts again.
std::string wal_salts(const std::filesystem::path& wal) {
  std::ifstream in(wal, std::ios::binary);
  std::string salts(8, '\0');
  in.seekg(16);
  in.read(salts.data(), 8);
  return salts;
}

// Waits for the thread's count of checkpoints to reach `checkpoints`; a checkpoint syncs the log
// and the database, which on a busy disk takes seconds.
bool wait_for(const LogCheckpointer& checkpointer, int checkpoints) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (checkpointer.checkpoints() < checkpoints && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return checkpointer.checkpoints() >= checkpoints;
}

TEST(LogCheckpointer, CommitsPastTheThresholdAreCheckpointedOffTheCommitAndTheLogStartsAgain) {
  TempChannel channel;
  auto db = open_index(channel.root());
  ASSERT_TRUE(db.has_value()) << db.error();
  auto started = LogCheckpointer::start(db->connection);
  ASSERT_TRUE(started.has_value()) << started.error().text;
  LogCheckpointer& checkpointer = **started;

  commit_rows(db->connection, 400);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(checkpointer.checkpoints(), 0);
  auto wal = channel.path(".context/index.sqlite-wal");
  const std::string salts = wal_salts(wal);

  commit_rows(db->connection, 800);
  ASSERT_TRUE(wait_for(checkpointer, 1));
  // Once everything is copied, the next commit writes the log from its beginning again, under new
  // salts in the log's header: during the burst itself when the checkpoint it woke ended before
  // the burst did. Commits made while a checkpoint ran are copied by a later one: each round lets
  // the checkpoints under way end, commits once, and waits for the checkpoint that commit woke,
  // with nothing committed meanwhile, so that the next commit finds everything copied.
  for (int round = 0; round < 5; ++round) {
    if (wal_salts(wal) != salts) break;
    checkpointer.hold();
    checkpointer.release();
    int before = checkpointer.checkpoints();
    commit_rows(db->connection, 1);
    if (wal_salts(wal) != salts) break;
    ASSERT_TRUE(wait_for(checkpointer, before + 1));
  }
  EXPECT_NE(wal_salts(wal), salts);
  auto [frames, copied] = log_frames(db->connection);
  EXPECT_LT(frames, kCheckpointFrames);
  EXPECT_EQ(frames, copied);
}

TEST(LogCheckpointer, HeldItLeavesTheLogAndItsEndGivesTheAutomaticCheckpointBack) {
  TempChannel channel;
  auto db = open_index(channel.root());
  ASSERT_TRUE(db.has_value()) << db.error();
  {
    auto started = LogCheckpointer::start(db->connection);
    ASSERT_TRUE(started.has_value()) << started.error().text;
    (*started)->hold();
    commit_rows(db->connection, 1500);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ((*started)->checkpoints(), 0);
    // The log file holds every frame: 32 bytes of header, then 24 bytes and a page each.
    EXPECT_GE(std::filesystem::file_size(channel.path(".context/index.sqlite-wal")), 32 + 1500 * (24 + 4096));
    (*started)->release();
    commit_rows(db->connection, 1);
    EXPECT_TRUE(wait_for(**started, 1));
  }
  // SQLite's own checkpoint is back: a commit past the threshold checkpoints inside the commit.
  commit_rows(db->connection, 2500);
  EXPECT_LT(log_frames(db->connection).first, 2 * kCheckpointFrames);
}

TEST(LogCheckpointer, AClosedChannelIndexLeavesNoLogBesideIt) {
  TempChannel channel;
  channel.write("A.md", "# A\n\nSome words.\n");
  {
    auto opened = open_index_connection(channel.root());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    ASSERT_TRUE((*opened)->rebuild(channel.root()));
    commit_rows(*(*opened)->database(), 1200);
    EXPECT_TRUE(std::filesystem::exists(channel.path(".context/index.sqlite-wal")));
  }
  // The index's own connection closes last and takes the log away with it.
  EXPECT_FALSE(std::filesystem::exists(channel.path(".context/index.sqlite-wal")));
  EXPECT_FALSE(std::filesystem::exists(channel.path(".context/index.sqlite-shm")));
}

}  // namespace
}  // namespace tavlen::index

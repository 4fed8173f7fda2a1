#include "notes/watcher_batching_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/recording_sink.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "vaults/registry.h"

namespace tavlen::notes {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingSink;
using testing::ScratchFolder;
using testing::write_text;

std::set<std::string> paths_of(const RecordingSink::FilesChanged& batch) {
  std::set<std::string> out;
  for (const vaults::FileChange& change : batch.changes) out.insert(change.path);
  return out;
}

// The batching thread of one channel, fed by hand through its path queue.
class BatchingThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_ / "channel";
    fs::create_directories(folder_);
  }
  void TearDown() override { finish(); }

  void start() {
    auto [sender, receiver] = vaults::make_path_queue();
    sender_ = std::move(sender);
    WatcherThreadInput input{receiver, folder_, "the key", stop_, sink_,
                             std::make_shared<vaults::ChannelIndex>()};
    thread_ = std::thread(watcher_thread_main, std::move(input));
  }
  void send(std::initializer_list<fs::path> paths) { sender_->send(vaults::PathMessage(paths)); }
  void finish() {
    stop_->store(true);
    if (thread_.joinable()) thread_.join();
  }
  // Registers the channel so that the folder-gone job finds it (without a watch of its own).
  void register_channel() {
    testing::register_channel(*locked_, folder_, {.key = "the key", .foreground = false});
  }

  ScratchFolder scratch_;
  fs::path folder_;
  std::shared_ptr<vaults::LockedVaultRegistry> locked_ =
      std::make_shared<vaults::LockedVaultRegistry>();
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>(locked_);
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<vaults::PathSender> sender_;
  std::thread thread_;
};

TEST_F(BatchingThreadTest, RepeatedNotificationsOfOneNoteMakeOneHandOverAfterQuiet) {
  write_text(folder_ / "note.md", "x");
  start();
  std::chrono::steady_clock::time_point first, last;
  std::chrono::steady_clock::duration widest_gap{};
  for (int i = 0; i < 10; ++i) {
    // Read before the send: the thread may take the message, and start its quiet period, before
    // this thread runs again.
    auto now = std::chrono::steady_clock::now();
    send({folder_ / "note.md"});
    if (i > 0) widest_gap = std::max(widest_gap, now - last);
    if (i == 0) first = now;
    last = now;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->files_changed_count() >= 1; }));
  // A machine so busy that a 10 ms pause became a quiet period, or that the burst outlasted a
  // batch's second, has cut the burst itself.
  if (widest_gap >= 120ms || last - first >= 900ms)
    GTEST_SKIP() << "the machine was too busy to send the burst without a pause";
  EXPECT_GE(std::chrono::steady_clock::now() - last, 150ms);
  std::this_thread::sleep_for(400ms);
  std::vector<RecordingSink::FilesChanged> batches = sink_->files_changed();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].vault, "the key");
  ASSERT_EQ(batches[0].changes.size(), 1u);
  EXPECT_EQ(batches[0].changes[0].path, "note.md");
  EXPECT_EQ(batches[0].changes[0].kind, "modified");
}

TEST_F(BatchingThreadTest, SteadyStreamIsCutIntoBatchesOfAboutASecond) {
  constexpr int kMessages = 25;  // one every 100 ms: 2.5 s without a quiet gap
  for (int i = 0; i < kMessages; ++i) write_text(folder_ / ("n" + std::to_string(i) + ".md"), "");
  start();
  std::vector<std::chrono::steady_clock::time_point> sent;
  for (int i = 0; i < kMessages; ++i) {
    send({folder_ / ("n" + std::to_string(i) + ".md")});
    sent.push_back(std::chrono::steady_clock::now());
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->change_count() >= kMessages; }));
  std::vector<RecordingSink::FilesChanged> batches = sink_->files_changed();
  ASSERT_GE(batches.size(), 2u);
  std::set<std::string> first = paths_of(batches[0]);
  EXPECT_TRUE(first.contains("n0.md"));
  EXPECT_FALSE(first.contains("n" + std::to_string(kMessages - 1) + ".md"));
  // Counted by when each was sent, not by how many: a loaded machine oversleeps the 100 ms, and an
  // oversleep past the quiet period is a real pause that cuts the batch there.
  for (int i = 0; i < kMessages && sent[i] - sent[0] < 800ms; ++i) {
    if (i > 0 && sent[i] - sent[i - 1] >= 120ms) break;
    EXPECT_TRUE(first.contains("n" + std::to_string(i) + ".md")) << "the first batch waits a whole second: n" << i;
  }
  std::set<std::string> all;
  for (const auto& batch : batches) {
    for (const std::string& path : paths_of(batch)) EXPECT_TRUE(all.insert(path).second) << path;
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kMessages));
}

TEST_F(BatchingThreadTest, NothingIsHandedOverWithoutNotifications) {
  start();
  std::this_thread::sleep_for(1200ms);
  EXPECT_TRUE(sink_->files_changed().empty());
}

TEST_F(BatchingThreadTest, StopEndsTheThreadAndDropsWhatWasGathered) {
  write_text(folder_ / "note.md", "x");
  start();
  stop_->store(true);
  send({folder_ / "note.md"});
  thread_.join();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(sink_->files_changed().empty());
}

TEST_F(BatchingThreadTest, ClosedQueueEndsTheThread) {
  start();
  sender_.reset();
  thread_.join();  // returns without `stop`
}

TEST_F(BatchingThreadTest, FolderGoneIsReportedOnceAndNothingIsHandedOverUntilItIsBack) {
  write_text(folder_ / "notes" / "a.md", "a");
  write_text(folder_ / "notes" / "sub" / "b.md", "b");
  write_text(folder_ / "top.md", "t");
  write_text(folder_ / ".hidden" / "x.md", "h");
  register_channel();
  ::testing::internal::CaptureStderr();
  start();

  const fs::path away = scratch_ / "moved-away";
  fs::rename(folder_, away);
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->folder_gone_count() == 1; }));
  // Notifications while it is gone are gathered but not handed over.
  send({folder_ / "top.md"});
  std::this_thread::sleep_for(1300ms);
  EXPECT_TRUE(sink_->files_changed().empty());
  std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(sink_->folder_gone().size(), 1u);
  EXPECT_EQ(sink_->folder_gone()[0].vault, "the key");
  EXPECT_EQ(sink_->folder_gone()[0].path, folder_.native());
  EXPECT_NE(lines.find("[watcher] "), std::string::npos) << lines;
  EXPECT_NE(lines.find(" is no longer there; its vault stops here\n"), std::string::npos);
  EXPECT_EQ(lines.find("no longer there", lines.find("no longer there") + 1), std::string::npos)
      << "reported once: " << lines;

  // Back again: everything in it is handed over as changed.
  fs::rename(away, folder_);
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->files_changed_count() == 1; }));
  std::set<std::string> expected = {"notes", "notes/a.md", "notes/sub", "notes/sub/b.md", "top.md"};
  EXPECT_EQ(paths_of(sink_->files_changed()[0]), expected);
}

}  // namespace
}  // namespace tavlen::notes

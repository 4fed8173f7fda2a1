/*
 * Runs the background services of an open channel, its folder watch and index rebuild, against a
 * real folder and checks what reaches the page through a recording sink. Opening goes in a fixed
 * order: the services start first without the registry lock, then the channel is registered and
 * the rebuild is started under its new epoch. Events arrive from other threads, so the tests wait
 * on a condition before they read what the sink recorded. Closing is tested from both sides, by
 * deleting the folder and by dropping the watch.
 */
#include "vaults/channel_services.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "support/file_text.h"
#include "support/recording_sink.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "vaults/vault_guard.h"

namespace tavlen::vaults {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingSink;
using testing::ScratchFolder;

class ChannelServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_ / "channel";
    fs::create_directories(folder_);
  }

  // Opens `folder_` in the foreground the way an open does: services outside the registry lock,
  // then a fresh epoch, the rebuild and the entry under it.
  testing::RegisteredChannel open() {
    std::string key = vault_key_for_folder(folder_).value();
    // A failure here is only recorded by the EXPECT; the code goes on to use `started`, so this
    // helper is for folders that can be watched.
    auto started = start_vault_services(folder_, key, sink_);
    EXPECT_TRUE(started.has_value()) << started.error();
    return testing::register_channel(
        *locked_, folder_,
        {.key = key, .services = std::move(started->services), .watch = std::move(started->watch),
         .under_lock = [&](std::uint64_t epoch, const VaultServices& services) {
           // The rebuild needs the epoch that registration has just given out, because its
           // `index-ready` report carries that number.
           spawn_index_rebuild(services, folder_, key, epoch, sink_);
         }});
  }

  ScratchFolder scratch_;
  fs::path folder_;
  // Declared before `sink_` because members are initialized in declaration order and the sink is
  // built from this pointer.
  std::shared_ptr<LockedVaultRegistry> locked_ = std::make_shared<LockedVaultRegistry>();
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>(locked_);
};

TEST_F(ChannelServicesTest, OpenChannelReportsChangesAndClosesWhenItsFolderIsDeleted) {
  testing::RegisteredChannel channel = open();
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->index_ready_count() == 1; }));
  EXPECT_EQ(sink_->index_ready()[0].epoch, channel.epoch);
  EXPECT_TRUE(sink_->index_ready()[0].ok);

  // A change made on disk reaches the page as `files-changed`.
  testing::write_text(folder_ / "note.md", "hello");
  // One write can be reported in more than one batch, so the wait is for at least one, and the
  // checks look at the first.
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->files_changed_count() >= 1; }));
  RecordingSink::FilesChanged batch = sink_->files_changed()[0];
  EXPECT_EQ(batch.vault, channel.key);
  ASSERT_FALSE(batch.changes.empty());
  EXPECT_EQ(batch.changes[0].path, "note.md");
  EXPECT_EQ(batch.changes[0].kind, "modified");

  // Deleting the folder from outside closes the channel and tells the page.
  ::testing::internal::CaptureStderr();
  // The standard error text printed during the close is captured and dropped to keep the test log
  // readable.
  fs::remove_all(folder_);
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->folder_gone_count() == 1; }));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(sink_->folder_gone()[0].vault, channel.key);
  EXPECT_EQ(sink_->folder_gone()[0].path, folder_.native());
  {
    auto guarded = locked_->lock();
    EXPECT_TRUE(guarded->vaults.empty());
    EXPECT_FALSE(guarded->foreground.has_value());
    // Closing also raises the epoch, so a call pinned to the closed channel cannot match a later
    // one. In this fresh registry the channel had epoch 1 and the counter now stands at 2, the two
    // numbers in the refusal below.
    EXPECT_EQ(guarded->epoch_counter, channel.epoch + 1);
  }
  auto refused = resolve_target_vault(*locked_, std::nullopt, channel.epoch);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "vault-mismatch: caller pinned channel epoch 1, but epoch 2 is open");
  // Leaves time for a second report of the same deletion to show up; the count must still be 1.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(sink_->folder_gone().size(), 1u);
}

TEST_F(ChannelServicesTest, AChannelOpenedThroughALinkReportsPathsUnderItsOwnFolder) {
  // The watcher watches the canonical folder; its paths are handed on under the folder as opened.
  const fs::path real = folder_;
  // Set before `open`, so the key and the registered folder both come from the link, while the
  // note is written through the real path.
  folder_ = scratch_ / "link-to-channel";
  fs::create_directory_symlink(real, folder_);
  testing::RegisteredChannel channel = open();
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->index_ready_count() == 1; }));
  testing::write_text(real / "sub" / "n.md", "x");
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->change_count() >= 2; }));
  std::set<std::string> paths;
  // The folder and the note may come in one batch or in several, so all changes are gathered
  // before checking.
  for (const auto& batch : sink_->files_changed()) {
    EXPECT_EQ(batch.vault, channel.key);
    for (const FileChange& change : batch.changes) paths.insert(change.path + " " + change.kind);
  }
  // A new folder is reported as a whole with the kind `tree`, besides the note found inside it.
  EXPECT_TRUE(paths.contains("sub tree"));
  EXPECT_TRUE(paths.contains("sub/n.md modified"));
  unregister_vault_folder(*locked_, folder_);
}

TEST_F(ChannelServicesTest, AFolderThatCannotBeWatchedIsNotOpened) {
  auto started = start_vault_services(scratch_ / "missing", "key", sink_);
  ASSERT_FALSE(started.has_value());
  EXPECT_FALSE(started.error().empty());
}

TEST_F(ChannelServicesTest, DroppingTheWatchEndsTheWaitingBatchingThread) {
  auto started = start_vault_services(folder_, "key", sink_);
  ASSERT_TRUE(started.has_value()) << started.error();
  std::this_thread::sleep_for(200ms);  // the batching thread is waiting for messages
  started->watch.reset();              // joins it
  testing::write_text(folder_ / "after.md", "x");
  // A thread that was still running would have time to report `after.md` here.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(sink_->files_changed().empty());
  // A count of one means that `started` is the last owner, so the ended thread no longer keeps the
  // services alive.
  EXPECT_EQ(started->services.use_count(), 1) << "the batching thread let its copy go";
}

}  // namespace
}  // namespace tavlen::vaults

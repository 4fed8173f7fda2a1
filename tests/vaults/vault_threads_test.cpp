/*
 * Tests the background work around a channel: rebuilding its index with retries, removing it once
 * its folder is gone, and letting go of its entry. A scripted index decides how runs end and how
 * long they take, and RecordingSink collects the events the code reports. The lock in the
 * channel's services ties the parts together: a rebuild already holds it when spawn_index_rebuild
 * returns, commands wait for it, and closing an entry waits too while dropping one doesn't.
 * Results from other threads are awaited through the sink before they are checked.
 */
#include "vaults/vault_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <thread>

#include "support/eventually.h"
#include "support/file_text.h"
#include "support/recording_sink.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "vaults/channel_services.h"

namespace tavlen::vaults {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingSink;
using testing::ScratchFolder;

using RunResult = std::expected<void, base::Failure>;

std::unexpected<base::Failure> busy(std::string text) {
  return std::unexpected(base::Failure(std::move(text), base::FailureKind::busy));
}
// Leaves the failure kind at its default, which the tests count on not being busy.
std::unexpected<base::Failure> other(std::string text) {
  return std::unexpected(base::Failure(std::move(text)));
}

// Answers the scripted results in order (success once the script is used up).
struct Script {
  std::deque<RunResult> results;
  int runs = 0;
  RunResult operator()() {
    ++runs;
    // `{}` is the success value of an expected without a payload. An empty script therefore
    // succeeds on the first run, and a script with one busy failure succeeds on the second.
    if (results.empty()) return {};
    RunResult next = results.front();
    results.pop_front();
    return next;
  }
};

// The kind decides, not the text: a failure of another kind whose text says "busy" or "locked"
// (a system error, a folder so named) is not retried.
TEST(RebuildWithRetries, RetriesOnlyWhileTheFailureIsBusy) {
  struct Case {
    std::string name;
    std::deque<RunResult> script;
    // Counts the first run as well, so three retries make four runs.
    int runs;
    std::vector<std::string> lines;
    std::optional<std::string> final_error;
  };
  // In the case that gives up, the first three failures each produce a line and the fourth
  // produces none. Its text differs from the others so that the test can tell that the last
  // failure is the one returned.
  const std::vector<Case> cases = {
      {"success at once", {}, 1, {}, std::nullopt},
      {"a busy failure is retried", {busy("database table is locked")}, 2,
       {"[index] rebuild found F busy (attempt 1/3), retrying"}, std::nullopt},
      {"four busy runs give up",
       {busy("database is locked"), busy("database is locked"), busy("database is locked"),
        busy("still locked (4)")},
       4,
       {"[index] rebuild found F busy (attempt 1/3), retrying",
        "[index] rebuild found F busy (attempt 2/3), retrying",
        "[index] rebuild found F busy (attempt 3/3), retrying"},
       "still locked (4)"},
      {"another failure is not retried", {other("disk I/O error")}, 1, {}, "disk I/O error"},
      {"another failure that reads busy is not retried",
       {other("IO error for operation on /a/Locked: Device or resource busy (os error 16)")}, 1, {},
       "IO error for operation on /a/Locked: Device or resource busy (os error 16)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script{c.script};
    std::vector<std::string> lines;
    auto start = std::chrono::steady_clock::now();
    // std::ref makes the function run this very object. With a copy, `script.runs` would stay 0
    // here.
    RunResult result = rebuild_with_retries(std::ref(script), "F",
                                            [&](std::string_view line) { lines.emplace_back(line); });
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(script.runs, c.runs);
    EXPECT_EQ(lines, c.lines);
    if (c.final_error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text, *c.final_error);
    } else {
      EXPECT_TRUE(result.has_value());
    }
    // 500, 1000 and 2000 ms between runs.
    const std::chrono::milliseconds waits[] = {0ms, 500ms, 1500ms, 3500ms};
    // `runs` lies between 1 and 4, so the index stays within 0 to 3. Four runs mean 500 + 1000 +
    // 2000 = 3500 ms of waiting. Only the lower bound is checked, as a loaded machine may take
    // longer.
    EXPECT_GE(waited, waits[c.runs - 1]);
  }
}

// An index whose rebuild fails with the scripted failures and notes when it ran.
class ScriptedIndex final : public IndexConnection {
 public:
  explicit ScriptedIndex(std::deque<RunResult> script, std::chrono::milliseconds each = 0ms)
      : script_{std::move(script)}, each_(each) {}
  RunResult rebuild(const fs::path&) override {
    std::this_thread::sleep_for(each_);
    RunResult result = script_();
    // Raised after the sleep and the scripted answer, so a count of 1 means that a run has got
    // through, not just started.
    finished_runs.fetch_add(1);
    return result;
  }
  // Atomic because the test thread reads it while a rebuild may be raising it on another thread.
  std::atomic<int> finished_runs = 0;

 private:
  Script script_;
  std::chrono::milliseconds each_;
};

class ChannelThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_ / "channel";
    fs::create_directories(folder_);
    // value() throws if no key comes back, which fails the test before its body runs.
    key_ = vault_key_for_folder(folder_).value();
  }
  // A rebuild's sweep still running would race the scratch folder's removal.
  void TearDown() override { EXPECT_TRUE(wait_for_channel_threads(std::chrono::seconds(30))); }

  // Registers `folder` under `key` with a fresh epoch.
  std::uint64_t register_entry(const std::string& key, const fs::path& folder, bool foreground) {
    return testing::register_channel(*locked_, folder, {.key = key, .foreground = foreground}).epoch;
  }

  ScratchFolder scratch_;
  fs::path folder_;
  std::string key_;
  std::shared_ptr<LockedVaultRegistry> locked_ = std::make_shared<LockedVaultRegistry>();
  // Built from `locked_`, which must stay declared above it, since members are initialised in
  // order of declaration.
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>(locked_);
};

TEST_F(ChannelThreadsTest, RebuildHoldsTheChannelLockBeforeTheOpenerGoesOn) {
  // The 300 ms keep the rebuild busy long enough for the checks below to meet it still running.
  auto index = std::make_unique<ScriptedIndex>(std::deque<RunResult>{}, 300ms);
  // The plain pointer remains usable after the move below, because `services` then owns the index
  // and lives until the test ends.
  ScriptedIndex* seen = index.get();
  VaultServices services = std::make_shared<ChannelIndex>();
  services->connection = std::move(index);

  spawn_index_rebuild(services, folder_, key_, 7, sink_);
  // A command arriving now waits for the whole rebuild.
  EXPECT_FALSE(services->lock.try_lock());
  {
    // Gets the lock only once the rebuild lets go of it, and by then the run has to be counted.
    std::lock_guard command(services->lock);
    EXPECT_EQ(seen->finished_runs.load(), 1);
  }
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->index_ready_count() == 1; }));
  IndexReadyReport report = sink_->index_ready()[0];
  EXPECT_EQ(report.path, folder_.native());
  EXPECT_EQ(report.vault, key_);
  EXPECT_EQ(report.epoch, 7u);
  EXPECT_TRUE(report.ok);
  EXPECT_GE(report.ms, 300u);
}

// The rebuild reads the folder only once every folder has its watch, holding the lock meanwhile;
// a watcher stopped before its walk ended lets it go on as well.
TEST_F(ChannelThreadsTest, RebuildWaitsUntilTheWatcherWatchesEveryFolder) {
  for (bool stopped_early : {false, true}) {
    SCOPED_TRACE(stopped_early ? "watcher stopped" : "walk ended");
    auto index = std::make_unique<ScriptedIndex>(std::deque<RunResult>{});
    ScriptedIndex* seen = index.get();
    VaultServices services = std::make_shared<ChannelIndex>();
    services->connection = std::move(index);
    // Held by pointer so that it can be destroyed without a value. The shared future then becomes
    // ready with a broken-promise error, which is how a watcher stopped early appears to the
    // rebuild.
    auto walk = std::make_unique<std::promise<void>>();
    // Both rounds report to the same sink, so each waits for one report more than there was before
    // it.
    const std::size_t ready_before = sink_->index_ready_count();

    spawn_index_rebuild(services, folder_, key_, 1, sink_, walk->get_future().share());
    // Gives a rebuild that failed to wait enough time to run and be counted.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(seen->finished_runs.load(), 0);
    EXPECT_FALSE(services->lock.try_lock());
    if (stopped_early) {
      walk.reset();
    } else {
      walk->set_value();
    }
    ASSERT_TRUE(sink_->wait_until([&] { return sink_->index_ready_count() == ready_before + 1; }));
    EXPECT_EQ(seen->finished_runs.load(), 1);
  }
}

TEST_F(ChannelThreadsTest, RebuildReportsRetriesAndFailures) {
  struct Case {
    std::deque<RunResult> script;
    bool ok;
    std::uint64_t at_least_ms;
  };
  // The busy failure costs one wait of 500 ms and then succeeds, so the reported time has to
  // include the waits between runs. The other failure ends the rebuild at once, and it is still
  // reported, with `ok` false.
  const std::vector<Case> cases = {
      {{busy("database is locked")}, true, 500},
      {{other("malformed database schema")}, false, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    VaultServices services = std::make_shared<ChannelIndex>();
    services->connection = std::make_unique<ScriptedIndex>(cases[i].script);
    spawn_index_rebuild(services, folder_, key_, i + 1, sink_);
    // Waiting for i + 1 reports in each round makes entry i the report of this round.
    ASSERT_TRUE(sink_->wait_until([&] { return sink_->index_ready_count() == i + 1; }));
    IndexReadyReport report = sink_->index_ready()[i];
    EXPECT_EQ(report.ok, cases[i].ok) << i;
    EXPECT_GE(report.ms, cases[i].at_least_ms) << i;
  }
}

TEST_F(ChannelThreadsTest, FolderGoneRemovesTheChannelOnceAndEmitsOnce) {
  std::uint64_t epoch = register_entry(key_, folder_, true);
  fs::remove_all(folder_);

  // Two reports for the same key: one removal, one event.
  sink_->report_folder_gone(key_, folder_.native());
  // Whichever of the two reports comes first removes the entry; the other finds the key gone and
  // emits nothing.
  vault_folder_gone_thread(sink_, key_, folder_.native());
  ASSERT_TRUE(sink_->wait_until([&] { return sink_->folder_gone_count() >= 1; }));
  // A second event could still be on its way from another thread, so it gets time to show up
  // before the count is checked.
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(sink_->folder_gone().size(), 1u);
  EXPECT_EQ(sink_->folder_gone()[0].vault, key_);
  EXPECT_EQ(sink_->folder_gone()[0].path, folder_.native());

  auto guarded = locked_->lock();
  EXPECT_TRUE(guarded->vaults.empty());
  EXPECT_FALSE(guarded->foreground.has_value());
  EXPECT_EQ(guarded->epoch_counter, epoch + 1);
}

TEST_F(ChannelThreadsTest, FolderGoneLooksAtTheFolderItself) {
  // A folder that is there, a link to a folder, a file in its place, and a background channel.
  const fs::path present = scratch_ / "present";
  const fs::path target = scratch_ / "target";
  const fs::path link = scratch_ / "link";
  const fs::path file = scratch_ / "now-a-file";
  const fs::path background = scratch_ / "background";
  fs::create_directories(present);
  fs::create_directories(target);
  fs::create_directory_symlink(target, link);
  testing::write_text(file, "not a folder");
  register_entry("present", present, true);
  register_entry("link", link, false);
  register_entry("file", file, false);
  register_entry("background", background, false);  // never created: gone

  for (const char* key : {"present", "link", "file", "background", "never registered"}) {
    // The key is passed as the path too, so the answer has to come from the folder registered
    // under that key. The unregistered key produces no event.
    vault_folder_gone_thread(sink_, key, key);
  }
  std::vector<RecordingSink::FolderGone> events = sink_->folder_gone();
  // The calls ran on this thread one after another, so the events are complete and in loop order
  // without waiting.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].vault, "file");
  EXPECT_EQ(events[1].vault, "background");

  auto guarded = locked_->lock();
  EXPECT_EQ(guarded->foreground, "present");
  EXPECT_TRUE(guarded->vaults.contains("present"));
  EXPECT_TRUE(guarded->vaults.contains("link"));
  EXPECT_EQ(guarded->vaults.size(), 2u);
  // Four registrations and two removals each moved the counter by one, which makes 6.
  EXPECT_EQ(guarded->epoch_counter, 4u + 2u);
}

TEST_F(ChannelThreadsTest, CloseWaitsForIndexWorkButThePlainDropDoesNot) {
  for (bool close : {true, false}) {
    VaultEntry entry;
    entry.root = folder_;
    entry.services = std::make_shared<ChannelIndex>();
    // Keeps the services, and so the lock, alive after the entry has given up its own share.
    VaultServices command_copy = entry.services;
    std::unique_lock command(command_copy->lock);
    std::atomic<bool> done = false;
    std::thread letting_go([&, close] {
      if (close) {
        close_vault_entry(std::move(entry));
      } else {
        drop_vault_entry(std::move(entry));
      }
      done = true;
    });
    if (close) {
      // Long enough for a close that ignored the lock to return and set `done`.
      std::this_thread::sleep_for(100ms);
      EXPECT_FALSE(done.load()) << "close returned while a command held the channel";
    } else {
      // The drop returns while the command still holds the lock, however slow the machine.
      EXPECT_TRUE(testing::eventually([&] { return done.load(); })) << "drop waited for the command";
    }
    // A waiting close can finish only after this, so the join has to come second.
    command.unlock();
    letting_go.join();
    // Read after the join, when the other thread can no longer hold a share; the 1 is
    // `command_copy` itself.
    EXPECT_EQ(command_copy.use_count(), 1);  // the entry's copy is gone
  }
}

}  // namespace
}  // namespace tavlen::vaults

#include "platform/watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {

using namespace std::chrono_literals;
using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

// Gathers what the watcher reports, for the test thread to wait on.
class Collector {
 public:
  WatchHandler handler() {
    return [this](WatchNotification notification) {
      std::lock_guard lock(mutex_);
      if (notification) {
        events_.push_back(std::move(*notification));
      } else {
        errors_.push_back(notification.error());
      }
      changed_.notify_all();
    };
  }

  // Waits (up to a generous limit, the machine may be busy) for an event that names `path`.
  bool saw(const std::filesystem::path& path, std::optional<WatchEventKind> kind = {}) {
    return wait_for([&](const WatchEvent& event) {
      if (kind && event.kind != *kind) return false;
      for (const auto& p : event.paths) if (p == path) return true;
      return false;
    });
  }

  bool saw_rescan() {
    return wait_for([](const WatchEvent& event) { return event.rescan; });
  }

  bool saw_already(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    for (const auto& event : events_) {
      for (const auto& p : event.paths) if (p == path) return true;
    }
    return false;
  }

  bool saw_any_under(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    for (const auto& event : events_) {
      for (const auto& p : event.paths) {
        if (p.native().starts_with(folder.native() + "/")) return true;
      }
    }
    return false;
  }

  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  template <typename Match>
  bool wait_for(Match match) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] {
      for (const auto& event : events_) if (match(event)) return true;
      return false;
    });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WatchEvent> events_;
  std::vector<std::string> errors_;
};

TEST(FolderWatcher, SeesChangesInAFolderCreatedAfterItStarted) {
  ScratchFolder dir;
  Collector seen;
  auto watcher = FolderWatcher::start(dir.path(), seen.handler());
  ASSERT_TRUE(watcher) << watcher.error();

  // The file is written at once, likely before the new folder has its watch.
  std::filesystem::create_directories(dir / "new/deeper");
  write_text(dir / "new/deeper/first.md", "one");
  EXPECT_TRUE(seen.saw(dir / "new", WatchEventKind::Created));
  EXPECT_TRUE(seen.saw(dir / "new/deeper/first.md"));

  // Later writes there come through the folder's own watch.
  write_text(dir / "new/deeper/second.md", "two");
  EXPECT_TRUE(seen.saw(dir / "new/deeper/second.md", WatchEventKind::ClosedAfterWrite));
  EXPECT_TRUE(seen.errors().empty());
}

TEST(FolderWatcher, FoldersMovedInAreWatchedAndMovedFoldersReportTheirNewPaths) {
  ScratchFolder dir;
  write_text(dir / "outside/sub/x.md", "x");
  std::filesystem::create_directories(dir / "root/Ideas");
  Collector seen;
  auto watcher = FolderWatcher::start(dir / "root", seen.handler());
  ASSERT_TRUE(watcher) << watcher.error();

  std::filesystem::rename(dir / "outside", dir / "root/inside");
  EXPECT_TRUE(seen.saw(dir / "root/inside", WatchEventKind::RenamedTo));
  write_text(dir / "root/inside/sub/y.md", "y");
  EXPECT_TRUE(seen.saw(dir / "root/inside/sub/y.md", WatchEventKind::Created));

  std::filesystem::rename(dir / "root/Ideas", dir / "root/Plans");
  EXPECT_TRUE(seen.saw(dir / "root/Ideas", WatchEventKind::RenamedFrom));
  EXPECT_TRUE(seen.saw(dir / "root/Plans", WatchEventKind::RenamedTo));
  write_text(dir / "root/Plans/a.md", "a");
  EXPECT_TRUE(seen.saw(dir / "root/Plans/a.md", WatchEventKind::Created));
  EXPECT_FALSE(seen.saw_any_under(dir / "root/Ideas")) << "a stale path for a moved folder";

  // Moved out: no longer watched.
  std::filesystem::rename(dir / "root/Plans", dir / "gone");
  EXPECT_TRUE(seen.saw(dir / "root/Plans", WatchEventKind::RenamedFrom));
  write_text(dir / "gone/late.md", "late");
  write_text(dir / "root/marker.md", "m");
  EXPECT_TRUE(seen.saw(dir / "root/marker.md"));
  EXPECT_FALSE(seen.saw_already(dir / "root/Plans/late.md"));
}

TEST(FolderWatcher, SkippedFoldersGetNoWatch) {
  ScratchFolder dir;
  std::filesystem::create_directories(dir / ".git/objects");
  Collector seen;
  WatchOptions options;
  options.watch_folder = [](std::string_view name) { return name != ".git"; };
  auto watcher = FolderWatcher::start(dir.path(), seen.handler(), options);
  ASSERT_TRUE(watcher) << watcher.error();
  write_text(dir / ".git/objects/pack", "p");
  write_text(dir / "note.md", "n");
  EXPECT_TRUE(seen.saw(dir / "note.md"));
  EXPECT_FALSE(seen.saw_any_under(dir / ".git"));
}

TEST(FolderWatcher, QueueOverflowAsksForARescan) {
  ScratchFolder dir;
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  if (!(limit_file >> limit) || limit <= 0 || limit > 200000) {
    GTEST_SKIP() << "the inotify queue limit is unknown or too large to fill quickly";
  }
  std::mutex gate;
  std::unique_lock hold(gate);  // the handler blocks until the queue has overflowed
  Collector seen;
  auto forward = seen.handler();
  auto watcher = FolderWatcher::start(dir.path(), [&](WatchNotification n) {
    { std::lock_guard wait_for_release(gate); }
    forward(std::move(n));
  });
  ASSERT_TRUE(watcher) << watcher.error();
  write_text(dir / "first.md", "x");  // the thread now waits in the handler
  for (long i = 0; i <= limit / 2 + 10; ++i) {
    std::ofstream(dir / ("f" + std::to_string(i)), std::ios::binary) << "x";
  }
  hold.unlock();
  EXPECT_TRUE(seen.saw_rescan());
}

// Enough folders that the thread's first walk is likely still running when the test changes them.
void write_wide_tree(const ScratchFolder& dir) {
  for (int i = 0; i < 400; ++i) write_text(dir / ("f" + std::to_string(i)) / "deep/note.md", "x");
  write_text(dir / "top.md", "top");
}

bool ready_soon(const std::shared_future<void>& future) {
  return future.wait_for(10s) == std::future_status::ready;
}

TEST(FolderWatcher, ChangesMadeBeforeTheirFolderWasWatchedAreReported) {
  ScratchFolder dir;
  write_wide_tree(dir);
  Collector seen;
  auto watcher = FolderWatcher::start(dir.path(), seen.handler());
  ASSERT_TRUE(watcher) << watcher.error();

  // Most likely before these folders have their watches: reported from their stamps then.
  write_text(dir / "f399/deep/note.md", "written");
  write_text(dir / "f398/deep/new.md", "new");
  std::filesystem::remove(dir / "f397/deep/note.md");
  EXPECT_TRUE(seen.saw(dir / "f399/deep/note.md"));
  EXPECT_TRUE(seen.saw(dir / "f398/deep/new.md"));
  EXPECT_TRUE(seen.saw(dir / "f397/deep/note.md") || seen.saw(dir / "f397/deep"))
      << "a note gone before its folder's watch leaves the folder reported";

  ASSERT_TRUE(ready_soon((*watcher)->watching()));
  write_text(dir / "f0/deep/later.md", "later");
  EXPECT_TRUE(seen.saw(dir / "f0/deep/later.md", WatchEventKind::ClosedAfterWrite));
  EXPECT_TRUE(seen.errors().empty());
}

TEST(FolderWatcher, TheFirstWalkReportsNothingThatDidNotChangeNorWhatSkippedFoldersHold) {
  ScratchFolder dir;
  write_wide_tree(dir);
  std::filesystem::create_directories(dir / ".skipped");
  std::filesystem::create_directories(dir / "f5/.skipped");
  WatchOptions options;
  options.watch_folder = [](std::string_view name) { return name != ".skipped"; };
  std::this_thread::sleep_for(50ms);  // past the clock tick the tree was written in
  Collector seen;
  auto watcher = FolderWatcher::start(dir.path(), seen.handler(), options);
  ASSERT_TRUE(watcher) << watcher.error();
  write_text(dir / ".skipped/index.db", "written");
  write_text(dir / "f5/.skipped/cache", "written");
  ASSERT_TRUE(ready_soon((*watcher)->watching()));

  // Notifications come in order: once the marker is seen, everything before it was.
  write_text(dir / "f7/deep/marker.md", "m");
  ASSERT_TRUE(seen.saw(dir / "f7/deep/marker.md"));
  EXPECT_FALSE(seen.saw_any_under(dir / ".skipped"));
  EXPECT_FALSE(seen.saw_any_under(dir / "f5"));
  EXPECT_FALSE(seen.saw_already(dir / "top.md"));
  EXPECT_FALSE(seen.saw_already(dir / "f6/deep/note.md"));
}

TEST(FolderWatcher, ReportsTheRootGoneAndRefusesAMissingRoot) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "root");
  Collector seen;
  auto watcher = FolderWatcher::start(dir / "root", seen.handler());
  ASSERT_TRUE(watcher);
  std::filesystem::remove(dir / "root");
  EXPECT_TRUE(seen.saw(dir / "root", WatchEventKind::Removed));

  auto missing = FolderWatcher::start(dir / "root", Collector().handler());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "could not watch " + (dir / "root").native() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tavlen::platform

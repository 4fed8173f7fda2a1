#include "platform/watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_handle.h"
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

  // Waits for an event that names any one of `paths`, for a change the watcher may report in
  // either of two ways.
  bool saw_one_of(std::initializer_list<std::filesystem::path> paths) {
    return wait_for([&](const WatchEvent& event) {
      for (const auto& p : event.paths) {
        for (const auto& path : paths) if (p == path) return true;
      }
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

// Holds the watcher's thread in its handler at the first event naming `at`, until released (at
// the latest when the gate goes, so a failed test does not leave the thread waiting).
class HeldHandler {
 public:
  HeldHandler(std::filesystem::path at, WatchHandler inner)
      : at_(std::move(at)), inner_(std::move(inner)) {}
  ~HeldHandler() { release(); }

  WatchHandler handler() {
    return [this](WatchNotification notification) {
      if (notification && !notification->paths.empty() && notification->paths.front() == at_ &&
          !holding_.exchange(true)) {
        held_.set_value();
        released_.wait();
      }
      inner_(std::move(notification));
    };
  }
  bool held() { return held_future_.wait_for(10s) == std::future_status::ready; }
  void release() {
    if (!released_once_.exchange(true)) release_.set_value();
  }

 private:
  std::filesystem::path at_;
  WatchHandler inner_;
  std::atomic<bool> holding_ = false;
  std::atomic<bool> released_once_ = false;
  std::promise<void> held_;
  std::future<void> held_future_ = held_.get_future();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

// A watcher of `root` whose thread can be held at the first event naming `root/hold.md`, with
// what it reports gathered in `seen`. The thread is let go at the latest when this goes.
struct HeldWatcher {
  explicit HeldWatcher(const std::filesystem::path& root)
      : hold_at(root / "hold.md"),
        gate(hold_at, seen.handler()),
        watcher(FolderWatcher::start(root, gate.handler())) {}
  ~HeldWatcher() { release(); }

  bool watching() { return watcher && ready_soon((*watcher)->watching()); }
  std::string error() const { return watcher ? std::string() : watcher.error(); }
  // Writes the file the thread is held at and answers once it is held there.
  bool hold() {
    write_text(hold_at, "h");
    return gate.held();
  }
  void release() { gate.release(); }

  Collector seen;
  std::filesystem::path hold_at;
  HeldHandler gate;
  std::expected<std::unique_ptr<FolderWatcher>, std::string> watcher;
};

TEST(FolderWatcher, WritesInAFolderRenamedBeforeItsNewWatchAreReported) {
  ScratchFolder dir;
  write_text(dir / "root/F/Plan.md", "plan");
  write_text(dir / "root/F/sub/Deep.md", "deep");
  HeldWatcher held(dir / "root");
  ASSERT_TRUE(held.watching()) << held.error();

  // The thread is held before it reads the rename: the writes after it meet no watch of the
  // folder's new path.
  ASSERT_TRUE(held.hold());
  std::filesystem::rename(dir / "root/F", dir / "root/G");
  write_text(dir / "root/G/Plan.md", "written after the rename");
  write_text(dir / "root/G/sub/New.md", "made after the rename");
  held.release();

  EXPECT_TRUE(held.seen.saw(dir / "root/G", WatchEventKind::RenamedTo));
  EXPECT_TRUE(held.seen.saw(dir / "root/G/Plan.md"));
  EXPECT_TRUE(held.seen.saw(dir / "root/G/sub/New.md"));
  EXPECT_TRUE(held.seen.errors().empty());
}

// Renames each of two folders at the same moment, one thread each, and answers whether `order`
// (an inotify of the test's own watching both parents) had both departures queued before either
// arrival. Renames in two parents lock only their own parent, so they may interleave like that.
bool renamed_interleaved(int order, const std::filesystem::path& from_a, const std::filesystem::path& to_a,
                         const std::filesystem::path& from_b, const std::filesystem::path& to_b) {
  std::atomic<int> ready = 0;
  auto rename_at_once = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    std::error_code ignored;
    std::filesystem::rename(from, to, ignored);
  };
  std::thread first(rename_at_once, from_a, to_a);
  std::thread second(rename_at_once, from_b, to_b);
  first.join();
  second.join();
  std::vector<std::uint32_t> moves;
  alignas(inotify_event) char buffer[4096];
  while (moves.size() < 4) {
    ssize_t got = ::read(order, buffer, sizeof buffer);
    if (got <= 0) return false;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      moves.push_back(event->mask & (IN_MOVED_FROM | IN_MOVED_TO));
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return moves.size() == 4 && moves[0] == IN_MOVED_FROM && moves[1] == IN_MOVED_FROM;
}

TEST(FolderWatcher, WritesInTwoFoldersWhoseRenamesInterleavedAreReported) {
  // Two inotify instances may now and then get two events racing in opposite orders, so the
  // watcher's queue is not always interleaved when the test's is: three rounds.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchFolder dir;
    write_text(dir / "root/P/a0/Plan.md", "plan");
    write_text(dir / "root/Q/b0/List.md", "list");
    HeldWatcher held(dir / "root");
    ASSERT_TRUE(held.watching()) << held.error();
    FileHandle order(inotify_init1(IN_CLOEXEC));
    ASSERT_TRUE(order.is_open());
    for (const char* parent : {"root/P", "root/Q"}) {
      ASSERT_GE(inotify_add_watch(order.fd(), (dir / parent).c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
    }

    // With the thread held, the two folders are renamed at once until both departures come
    // before either arrival; the earlier tries' arrivals name folders gone again when read.
    ASSERT_TRUE(held.hold());
    auto a = [&](int n) { return dir / "root/P" / ("a" + std::to_string(n)); };
    auto b = [&](int n) { return dir / "root/Q" / ("b" + std::to_string(n)); };
    int tries = 0;
    bool interleaved = false;
    while (!interleaved && tries < 1000) {
      interleaved = renamed_interleaved(order.fd(), a(tries), a(tries + 1), b(tries), b(tries + 1));
      ++tries;
    }
    if (!interleaved) GTEST_SKIP() << "the two renames never interleaved";
    write_text(a(tries) / "Plan.md", "written after the rename");
    write_text(b(tries) / "List.md", "written after the rename");
    held.release();

    EXPECT_TRUE(held.seen.saw(a(tries), WatchEventKind::RenamedTo));
    EXPECT_TRUE(held.seen.saw(b(tries), WatchEventKind::RenamedTo));
    EXPECT_TRUE(held.seen.saw(a(tries) / "Plan.md"));
    EXPECT_TRUE(held.seen.saw(b(tries) / "List.md"));
    EXPECT_TRUE(held.seen.errors().empty());
  }
}

TEST(FolderWatcher, FoldersSwappedOrRenamedOverAnotherKeepTheirWatchesRight) {
  ScratchFolder dir;
  const auto root = dir / "root";
  for (const char* folder : {"root/A/sub", "root/B/sub", "root/C/sub", "root/D", "root/Empty",
                             "outside/sub"}) {
    std::filesystem::create_directories(dir / folder);
  }
  Collector seen;
  auto watcher = FolderWatcher::start(root, seen.handler());
  ASSERT_TRUE(watcher) << watcher.error();
  ASSERT_TRUE(ready_soon((*watcher)->watching()));
  auto swap = [](const std::filesystem::path& one, const std::filesystem::path& other) {
    return ::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
  };
  // Notifications come in order: once a marker is seen, everything before it was handled.
  int markers = 0;
  auto settled = [&] {
    const auto marker = root / ("marker" + std::to_string(++markers) + ".md");
    write_text(marker, "m");
    return seen.saw(marker);
  };

  // Two folders of the tree swapped in one step, one swapped with a folder from outside, and one
  // renamed over an empty folder.
  ASSERT_TRUE(swap(root / "A", root / "B"));
  ASSERT_TRUE(swap(root / "C", dir / "outside"));
  std::filesystem::rename(root / "D", root / "Empty");
  ASSERT_TRUE(settled());
  for (const char* written : {"A/later.md", "A/sub/later.md", "B/later.md", "B/sub/later.md",
                              "C/later.md", "C/sub/later.md", "Empty/later.md"}) {
    write_text(root / written, "later");
    EXPECT_TRUE(seen.saw(root / written, WatchEventKind::ClosedAfterWrite)) << written;
  }

  // Moved out of the tree, they are watched no longer: nothing is reported under their old paths.
  std::filesystem::rename(root / "Empty", dir / "gone");
  std::filesystem::rename(root / "A", dir / "gone too");
  ASSERT_TRUE(settled());
  write_text(dir / "gone/stale.md", "s");
  write_text(dir / "gone too/sub/stale.md", "s");
  write_text(dir / "outside/stale.md", "s");
  ASSERT_TRUE(settled());
  for (const char* stale : {"Empty/stale.md", "A/sub/stale.md", "C/stale.md"}) {
    EXPECT_FALSE(seen.saw_already(root / stale)) << stale;
  }
  EXPECT_TRUE(seen.errors().empty());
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
  EXPECT_TRUE(seen.saw_one_of({dir / "f397/deep/note.md", dir / "f397/deep"}))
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

// A file system that keeps whole seconds (ext4 with 128-byte inodes), loop-mounted at `mount_point`
// in a mount namespace of this thread's own, so that nothing outside the test sees it; unmounted
// at the end. `error` says why it could not be made (no rights, no loop device, no mke2fs).
class WholeSecondFileSystem {
 public:
  explicit WholeSecondFileSystem(const ScratchFolder& dir) : mount_point_(dir / "mounted") {
    if (::unshare(CLONE_NEWNS) != 0) {
      error_ = "no mount namespace of our own";
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      error_ = "the mounts could not be made private";
      return;
    }
    const std::filesystem::path image = dir / "image";
    std::ofstream(image, std::ios::binary).close();
    std::filesystem::resize_file(image, 8 << 20);
    std::filesystem::create_directory(mount_point_);
    const std::string make = "mke2fs -q -F -t ext4 -I 128 '" + image.native() + "' >/dev/null 2>&1";
    const std::string attach =
        "mount -o loop '" + image.native() + "' '" + mount_point_.native() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0 || std::system(attach.c_str()) != 0) {
      error_ = "the file system image could not be made or mounted";
      return;
    }
    mounted_ = true;
  }
  ~WholeSecondFileSystem() {
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
  }
  WholeSecondFileSystem(const WholeSecondFileSystem&) = delete;
  WholeSecondFileSystem& operator=(const WholeSecondFileSystem&) = delete;

  const std::string& error() const { return error_; }
  std::filesystem::path operator/(const std::filesystem::path& rest) const { return mount_point_ / rest; }

 private:
  std::filesystem::path mount_point_;
  std::string error_;
  bool mounted_ = false;
};

timespec coarse_clock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// On a file system with whole-second stamps, a note edited just after the start, in a folder the
// first walk reaches later, is stamped with the start's own second, before the start itself. It
// is reported all the same (the index is rebuilt from the disk anyway; the page and sync rely on
// the report).
TEST(FolderWatcher, ANoteStampedBeforeTheStartBySecondsGranularityIsReportedFromAFolderWatchedLate) {
  ScratchFolder dir;
  WholeSecondFileSystem disk(dir);
  if (!disk.error().empty()) GTEST_SKIP() << disk.error();
  const std::filesystem::path root = disk / "channel";
  std::filesystem::create_directories(root / "late");

  // The walk is held at the folder, before its watch, until the note is written.
  std::promise<void> reached;
  std::promise<void> go;
  std::shared_future<void> going = go.get_future().share();
  std::atomic<bool> held = false;
  WatchOptions options;
  options.watch_folder = [&](std::string_view name) {
    if (name == "late" && !held.exchange(true)) {
      reached.set_value();
      going.wait();
    }
    return true;
  };
  // A start well inside its second, so that the edit lands in the same one.
  for (long at = coarse_clock().tv_nsec; at < 100'000'000 || at > 300'000'000; at = coarse_clock().tv_nsec) {
    std::this_thread::sleep_for(5ms);
  }
  const timespec before_start = coarse_clock();
  Collector seen;
  auto watcher = FolderWatcher::start(root, seen.handler(), options);
  ASSERT_TRUE(watcher) << watcher.error();
  const bool walk_held = reached.get_future().wait_for(10s) == std::future_status::ready;
  write_text(root / "late/note.md", "edited outside");
  go.set_value();
  ASSERT_TRUE(walk_held);

  struct stat status {};
  ASSERT_EQ(::stat((root / "late/note.md").c_str(), &status), 0);
  ASSERT_EQ(status.st_ctim.tv_nsec, 0) << "the file system keeps whole seconds";
  if (status.st_ctim.tv_sec != before_start.tv_sec) GTEST_SKIP() << "the edit fell into the next second";
  EXPECT_TRUE(seen.saw(root / "late/note.md", WatchEventKind::Modified));
  EXPECT_TRUE(seen.errors().empty());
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

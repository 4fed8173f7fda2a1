// Change notifications for a folder and everything below it (inotify: one watch per folder).
// Folders created or moved in get watches of their own as they appear; a folder moved away or
// deleted loses its watches. What is written in a folder renamed within the tree before its new
// watch exists is reported as `Modified` from its status change time. When the system's queue
// overflowed, events were lost: the watcher sets up its watches anew for the tree as it now is,
// then reports one event with `rescan` set, naming the root, and the caller looks at the whole
// tree.
//
// `start` answers once the root has its watch; the folders below get theirs on the watcher's own
// thread, which does that before it reads any notification. A change below the root made after
// `start` was called but before its folder had a watch is found by the status change time the
// kernel stamps on every change (of content, rights, or a folder's list of entries), read once the
// folder has its watch: an entry stamped at or after the start is reported as `Modified`, and so
// is a watched folder whose list of entries changed (what left it is not named; the caller reads
// the folder again). File systems cut stamps down to their granularity (up to 2 s), so one stamped
// up to that much before the start is reported too. Those reports come before every notification.
//
// Notifications are delivered one at a time to the handler, on the watcher's own thread; the
// handler should hand the paths on quickly (events queue up in the kernel meanwhile). Links below
// the root are reported as entries but never watched through.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavlen::platform {

enum class WatchEventKind {
  Created,
  Removed,
  Modified,          // content written
  MetadataChanged,   // rights, times, links count
  RenamedFrom,       // the entry left this path (moved away or renamed)
  RenamedTo,         // an entry arrived at this path
  ClosedAfterWrite,  // a file opened for writing was closed
  Other,             // only with `rescan`
};

struct WatchEvent {
  WatchEventKind kind = WatchEventKind::Other;
  std::vector<std::filesystem::path> paths;  // absolute, under the watched root
  bool rescan = false;                       // events were lost; `paths` holds the root
};

// An event, or a one-line error of the watcher (a folder that could not get a watch).
using WatchNotification = std::expected<WatchEvent, std::string>;
using WatchHandler = std::function<void(WatchNotification)>;

struct WatchOptions {
  // When set and false for a folder's name, that folder and everything below it get no watch
  // (events about the folder's own entry in its parent are still reported).
  std::function<bool(std::string_view folder_name)> watch_folder;
};

class FolderWatcher {
 public:
  // Watches `root` (followed when it is a link) and starts the notification thread, which
  // watches every folder below it first. Fails when the root cannot be watched. Folders below
  // that cannot be watched are reported to the handler as errors from the thread.
  static std::expected<std::unique_ptr<FolderWatcher>, std::string> start(
      const std::filesystem::path& root, WatchHandler handler, WatchOptions options = {});

  // Ready once every folder below the root has its watch (or once the watcher stopped before):
  // from then on every change in the tree is reported by a notification. Any thread may wait.
  std::shared_future<void> watching() const;

  // Stops the thread and waits for it: once this returns the handler is not called again.
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  struct State;

 private:
  explicit FolderWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tavlen::platform

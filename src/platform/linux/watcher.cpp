#include "platform/watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/file_handle.h"
#include "platform/os_error.h"
#include "platform/thread.h"
#include "platform/walk.h"

namespace tavlen::platform {
namespace {

constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB |
                                      IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

constexpr std::size_t kThreadStack = 256 * 1024;

// How many cookies of folders moved away are kept for their arrival: moves of several folders
// at once may interleave, and a folder moved out of the tree for good never arrives.
constexpr std::size_t kMovedAwayKept = 64;

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The kernel stamps changes from its coarse clock (or a finer one, never behind it), so a change
// made after this reading carries a stamp at least as large.
std::int64_t coarse_now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return nanoseconds(now);
}

// File systems keep times cut down to their own granularity: 2 s (FAT), 1 s (ext4 with small
// inodes, HFS+), 10 ms (exFAT), finer elsewhere. A change just after a moment can so be stamped
// up to that much before it. A stamp that is a whole multiple of 10 ms may come from any of the
// coarse ones and is given the coarsest's margin; any other stamp is from a finer file system.
constexpr std::int64_t kCoarseStep = 10'000'000;
constexpr std::int64_t kCoarsestStep = 2'000'000'000;

bool stamped_since(std::int64_t stamp, std::int64_t since) {
  return stamp > since - (stamp % kCoarseStep == 0 ? kCoarsestStep : kCoarseStep);
}

// Whether the entry may have changed at or after `since` by its status change time, which the
// kernel sets itself on every change (a write time may be set to anything). An entry changed
// shortly before is reported too: the caller reads it again. An entry whose status cannot be
// read is gone again: the watch of its folder reports that.
bool changed_since(const WalkEntry& entry, std::int64_t since) {
  struct stat status {};
  if (::fstatat(entry.folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return stamped_since(nanoseconds(status.st_ctim), since);
}

}  // namespace

struct FolderWatcher::State {
  std::filesystem::path root;
  WatchHandler handler;
  WatchOptions options;
  FileHandle inotify;
  FileHandle wake;  // eventfd written to stop the thread
  Thread thread;
  int root_watch = -1;
  std::int64_t started_ns = 0;         // read before the root's watch was added
  // Read just before the last read of the queue that emptied it: every event read since was
  // queued after it. Touched by the thread only.
  std::int64_t quiet_since = 0;
  // The cookies of the folders lately moved away, oldest first, which their arrival in the tree
  // carries too. Touched by the thread only.
  std::deque<std::uint32_t> moved_away_cookies;
  std::atomic<bool> stopping = false;  // ends a first walk still running
  std::promise<void> all_watched;      // set when the first walk ends
  std::shared_future<void> watching;
  // Touched by the thread only, once it runs.
  std::unordered_map<int, std::string> folder_of_watch;
  std::map<std::string, int> watch_of_folder;  // sorted, so a subtree is one range

  void deliver(WatchNotification notification) {
    try {
      handler(std::move(notification));
    } catch (...) {
      // The handler's failures are its own; the watcher goes on.
    }
  }

  void report(WatchEventKind kind, std::string path) {
    WatchEvent event;
    event.kind = kind;
    event.paths.emplace_back(std::move(path));
    deliver(std::move(event));
  }

  bool wanted(std::string_view name) const {
    return !options.watch_folder || options.watch_folder(name);
  }

  // Adds one folder's watch; answers false when it cannot be added. A folder that is gone again
  // (or now a link) below the root is passed over quietly; other failures are noted.
  bool add_watch(const std::string& folder, bool is_root, std::vector<std::string>& errors) {
    std::uint32_t mask = kFolderMask | (is_root ? 0 : IN_DONT_FOLLOW);
    int watch = inotify_add_watch(inotify.fd(), folder.c_str(), mask);
    if (watch < 0) {
      int error = errno;
      if (!is_root && (error == ENOENT || error == ENOTDIR)) return false;
      std::string text = "could not watch " + folder + ": " + os_error_text(error);
      if (error == ENOSPC) text += "; the system's limit of watched folders is reached";
      errors.push_back(std::move(text));
      return false;
    }
    // The same folder reached twice keeps one watch under its newest path.
    if (auto old = folder_of_watch.find(watch); old != folder_of_watch.end()) {
      watch_of_folder.erase(old->second);
    }
    // Another folder recorded at this path is no longer here (this one was renamed over it or
    // swapped with it): its watches and those below it go, and it gets new ones where it arrives.
    if (watch_of_folder.contains(folder)) unwatch_tree(folder);
    folder_of_watch[watch] = folder;
    watch_of_folder[folder] = watch;
    return true;
  }

  // Watches every folder below `folder`, which has its watch already. Each folder gets its watch
  // before it is listed, so an entry made meanwhile is either seen by the listing or reported by
  // the watch. With `report_found`, every entry the listing meets is reported as created (a folder
  // just made may have filled before its watch existed); with `changed_from`, every entry stamped
  // since that moment is reported as modified.
  void watch_below(const std::string& folder, bool report_found, std::vector<std::string>& errors,
                   std::optional<std::int64_t> changed_from = {}) {
    // Walked from the root by descriptor: a folder swapped for a link meanwhile is not entered.
    std::string_view top = root.native();
    while (top.size() > 1 && top.back() == '/') top.remove_suffix(1);
    std::string_view below;
    if (folder.size() > top.size() + 1 && folder.starts_with(top) && folder[top.size()] == '/') {
      below = std::string_view(folder).substr(top.size() + 1);
    }
    walk_folder_beneath(below.empty() ? std::filesystem::path(folder) : std::filesystem::path(top), below, {},
                        [&](const WalkEntry& entry) {
      if (report_found) report(WatchEventKind::Created, entry.path.native());
      if (changed_from && changed_since(entry, *changed_from)) {
        report(WatchEventKind::Modified, entry.path.native());
      }
      if (entry.kind != EntryKind::Folder) return WalkStep::Continue;
      if (!wanted(entry.name)) return WalkStep::SkipChildren;
      return add_watch(entry.path.native(), false, errors) ? WalkStep::Continue
                                                           : WalkStep::SkipChildren;
    });
  }

  // Watches a folder moved in and everything below it. A folder moved within the tree had its
  // watch dropped with its old path, and its new one comes only now: every entry stamped since
  // the last moment the queue was known empty, which is before the move, is reported as modified.
  void watch_moved_in(const std::string& folder, bool within_tree,
                      std::vector<std::string>& errors) {
    if (!add_watch(folder, false, errors)) return;
    watch_below(folder, false, errors, within_tree ? std::optional(quiet_since) : std::nullopt);
  }

  void note_moved_away(std::uint32_t cookie) {
    if (moved_away_cookies.size() == kMovedAwayKept) moved_away_cookies.pop_front();
    moved_away_cookies.push_back(cookie);
  }

  // Whether an arrival carrying `cookie` is a folder moved away from within the tree; its cookie
  // is then forgotten.
  bool arrived_from_within(std::uint32_t cookie) {
    if (cookie == 0) return false;
    auto found = std::ranges::find(moved_away_cookies, cookie);
    if (found == moved_away_cookies.end()) return false;
    moved_away_cookies.erase(found);
    return true;
  }

  // Whether the folder watched at `folder` is there still: of two folders swapped in one step,
  // the one that left this path is reported gone after the other's arrival here.
  bool still_there(const std::string& folder) {
    auto recorded = watch_of_folder.find(folder);
    if (recorded == watch_of_folder.end()) return false;
    // The watch of what is at the path now; one added by the look itself is not kept.
    int watch = inotify_add_watch(inotify.fd(), folder.c_str(), kFolderMask | IN_DONT_FOLLOW);
    if (watch >= 0 && !folder_of_watch.contains(watch)) inotify_rm_watch(inotify.fd(), watch);
    return watch == recorded->second;
  }

  // Drops the watches of `folder` and of every folder below it.
  void unwatch_tree(const std::string& folder) {
    std::string prefix = folder + "/";
    auto it = watch_of_folder.lower_bound(folder);
    while (it != watch_of_folder.end() && (it->first == folder || it->first.starts_with(prefix))) {
      inotify_rm_watch(inotify.fd(), it->second);
      folder_of_watch.erase(it->second);
      it = watch_of_folder.erase(it);
    }
  }

  void deliver_errors(std::vector<std::string>& errors) {
    for (auto& error : errors) deliver(std::unexpected(std::move(error)));
    errors.clear();
  }

  // After lost notifications (folders made, moved or deleted among them): the watches are set
  // up anew for the tree as it is now, and those of folders no longer found are dropped, before
  // the rescan is asked for, so that every change after the rescan's walk is reported.
  void rewatch_tree() {
    std::unordered_map<int, std::string> before = std::move(folder_of_watch);
    folder_of_watch.clear();
    watch_of_folder.clear();
    std::vector<std::string> errors;
    if (add_watch(root.native(), true, errors)) {
      root_watch = watch_of_folder.at(root.native());
      watch_below(root.native(), false, errors);
    }
    for (const auto& [watch, folder] : before) {
      if (!folder_of_watch.contains(watch)) inotify_rm_watch(inotify.fd(), watch);
    }
    deliver_errors(errors);
  }

  void handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      rewatch_tree();
      WatchEvent lost;
      lost.rescan = true;
      lost.paths.push_back(root);
      deliver(std::move(lost));
      return;
    }
    auto folder = folder_of_watch.find(event.wd);
    if (folder == folder_of_watch.end()) return;  // a watch already dropped
    if (event.mask & IN_IGNORED) {
      watch_of_folder.erase(folder->second);
      folder_of_watch.erase(folder);
      return;
    }
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // Below the root the parent's watch reports the same change with the entry's name.
      if (event.wd == root_watch) report(WatchEventKind::Removed, root.native());
      return;
    }
    std::string path = event.len > 0 ? folder->second + "/" + event.name : folder->second;
    bool is_folder = (event.mask & IN_ISDIR) != 0;
    std::vector<std::string> errors;
    // A new folder gets its watch before it is reported, so whoever reacts to the report
    // and writes into the folder is seen.
    if (event.mask & IN_CREATE) {
      bool watched = is_folder && wanted(event.name) && add_watch(path, false, errors);
      report(WatchEventKind::Created, path);
      if (watched) watch_below(path, true, errors);
    } else if (event.mask & IN_MOVED_TO) {
      // What a folder moved in from elsewhere holds is the caller's to walk; what changed in a
      // folder moved within the tree since its move is reported here.
      const bool within_tree = is_folder && arrived_from_within(event.cookie);
      if (is_folder && wanted(event.name)) watch_moved_in(path, within_tree, errors);
      report(WatchEventKind::RenamedTo, path);
    } else if (event.mask & IN_MOVED_FROM) {
      if (is_folder) {
        note_moved_away(event.cookie);
        if (!still_there(path)) unwatch_tree(path);
      }
      report(WatchEventKind::RenamedFrom, path);
    } else if (event.mask & IN_DELETE) {
      if (is_folder) unwatch_tree(path);
      report(WatchEventKind::Removed, path);
    } else if (event.mask & IN_MODIFY) {
      report(WatchEventKind::Modified, path);
    } else if (event.mask & IN_ATTRIB) {
      report(WatchEventKind::MetadataChanged, path);
    } else if (event.mask & IN_CLOSE_WRITE) {
      report(WatchEventKind::ClosedAfterWrite, path);
    }
    deliver_errors(errors);
  }

  // Walks the tree below the root, not entering skipped folders, until the watcher stops.
  void walk_below_root(const std::function<WalkStep(const WalkEntry&)>& visit) {
    walk_folder_beneath(root, {}, {}, [&](const WalkEntry& entry) {
      if (stopping.load(std::memory_order_relaxed)) return WalkStep::Stop;
      if (entry.kind == EntryKind::Folder && !wanted(entry.name)) return WalkStep::SkipChildren;
      return visit(entry);
    });
  }

  // The thread's first walk, in two passes, the root's own entries left to the root's watch.
  // The first gives every folder below the root its watch before it is listed and reports a
  // folder whose list changed since `start`; `watching` is ready after it. The second reports
  // what inside those folders changed since `start` (one status read per entry), which may have
  // been before its folder had a watch; a change after that is a notification's to report.
  void watch_below_root() {
    std::vector<std::string> errors;
    walk_below_root([&](const WalkEntry& entry) {
      if (entry.kind != EntryKind::Folder) return WalkStep::Continue;
      if (!add_watch(entry.path.native(), false, errors)) return WalkStep::SkipChildren;
      if (changed_since(entry, started_ns)) report(WatchEventKind::Modified, entry.path.native());
      return WalkStep::Continue;
    });
    deliver_errors(errors);
    all_watched.set_value();
    walk_below_root([&](const WalkEntry& entry) {
      if (entry.kind != EntryKind::Folder && entry.depth > 1 && changed_since(entry, started_ns)) {
        report(WatchEventKind::Modified, entry.path.native());
      }
      return WalkStep::Continue;
    });
  }

  void run() {
    watch_below_root();
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{inotify.fd(), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    while (true) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        deliver(std::unexpected("the folder watcher stopped: " + last_os_error_text()));
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      const std::int64_t read_began = coarse_now_ns();
      ssize_t got = ::read(inotify.fd(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        deliver(std::unexpected("the folder watcher stopped: " + last_os_error_text()));
        return;
      }
      for (ssize_t at = 0; at < got;) {
        // The kernel aligns every record in the buffer for inotify_event.
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        handle(*event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      // Room left for the largest record: the read took every event queued when it began.
      if (static_cast<std::size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) {
        quiet_since = read_began;
      }
    }
  }
};

std::expected<std::unique_ptr<FolderWatcher>, std::string> FolderWatcher::start(
    const std::filesystem::path& root, WatchHandler handler, WatchOptions options) {
  auto state = std::make_unique<State>();
  state->root = root;
  state->handler = std::move(handler);
  state->options = std::move(options);
  state->inotify.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!state->inotify.is_open()) return std::unexpected(last_os_error_text());
  state->wake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->wake.is_open()) return std::unexpected(last_os_error_text());

  state->watching = state->all_watched.get_future().share();
  state->started_ns = state->quiet_since = coarse_now_ns();
  std::vector<std::string> errors;
  if (!state->add_watch(root.native(), true, errors)) return std::unexpected(errors.front());
  state->root_watch = state->watch_of_folder.at(root.native());

  State* raw = state.get();
  auto thread = start_thread(kThreadStack, [raw] { raw->run(); });
  if (!thread) return std::unexpected("could not start the folder watcher: " + thread.error());
  state->thread = std::move(*thread);
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(state)));
}

FolderWatcher::FolderWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::shared_future<void> FolderWatcher::watching() const { return state_->watching; }

FolderWatcher::~FolderWatcher() {
  state_->stopping.store(true, std::memory_order_relaxed);
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t wrote = ::write(state_->wake.fd(), &one, sizeof one);
  state_->thread.join();
}

}  // namespace tavlen::platform

// Folder walks and recursive deletes without recursion: an explicit stack of folders, so a deep
// tree cannot exhaust the thread's stack. Neither ever follows a link below the given root: a
// link is reported (or removed) as an entry of its own and never entered. The root itself is
// followed when it is a link. Thread-safe; takes no lock; the disk may change during a walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "platform/links.h"

namespace tavlen::platform {

struct WalkEntry {
  std::filesystem::path path;
  std::string name;
  EntryKind kind;             // File, Folder, Link or Other; never followed
  std::size_t depth;          // 1 for the root's own entries
  std::uint64_t size = 0;     // with WalkOptions::with_status only
  std::int64_t modified_ns = 0;  // last write, nanoseconds since 1970; with_status only
};

enum class WalkStep {
  Continue,      // go on; a folder is entered later
  SkipChildren,  // go on, but do not enter this folder
  Stop,          // end the walk now
};

struct WalkOptions {
  // At most this many entries are visited; one more ends the walk with LimitReached.
  std::size_t max_entries = std::numeric_limits<std::size_t>::max();
  // A folder that cannot be listed (the root included) ends the walk; otherwise it is skipped.
  bool stop_at_unlistable = false;
  // Fill size and modified_ns (one extra status read per entry).
  bool with_status = false;
};

enum class WalkEnd { Complete, LimitReached, Unlistable, Stopped };

struct WalkResult {
  WalkEnd end = WalkEnd::Complete;
  std::size_t entries = 0;             // entries visited
  std::size_t unlistable_folders = 0;  // folders skipped because they could not be listed
  int first_error = 0;                 // errno of the first folder that could not be listed (or 0)
  bool complete() const { return end == WalkEnd::Complete; }
};

// Depth first: lists a folder, visits each of its entries in the order the file system gives,
// then enters the folder found last that was not skipped. Entries whose status cannot be read
// are passed over and not counted.
WalkResult walk_folder(const std::filesystem::path& root, const WalkOptions& options,
                       const std::function<WalkStep(const WalkEntry&)>& visit);

// Deletes `path` and, when it is a folder, everything inside it. A link, at the top or below, is
// removed itself; what it points at is untouched. A failure part-way leaves what was not yet
// deleted and answers the system error text.
std::expected<void, std::string> remove_tree(const std::filesystem::path& path);

}  // namespace tavlen::platform

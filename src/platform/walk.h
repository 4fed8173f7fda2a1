// Folder walks and recursive deletes without recursion: an explicit stack of folders, so a deep
// tree cannot exhaust the thread's stack. Neither ever follows a link below the given root: a
// link is reported (or removed) as an entry of its own and never entered. The root itself is
// followed when it is a link. Every folder below the root is opened by descriptor from the root
// (platform/beneath.h), so a folder swapped for a link while the walk runs is not entered: it
// counts as a folder that cannot be listed (ELOOP). Thread-safe; takes no lock; the disk may
// change during a walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/links.h"

namespace tavlen::platform {

struct WalkEntry {
  std::filesystem::path path;
  std::string name;
  EntryKind kind;             // File, Folder, Link or Other; never followed
  std::size_t depth;          // 1 for the root's own entries
  std::uint64_t size = 0;     // with WalkOptions::with_status only
  std::int64_t modified_ns = 0;  // last write, nanoseconds since 1970; with_status only
  int folder = -1;            // the listed folder's descriptor, for *at calls during the visit only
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

// The same walk of the folder `below` ("/" between names) inside `root`: `root` is followed when
// it is a link, but no name of `below` is. Entries' paths are `root` / `below` / ...
WalkResult walk_folder_beneath(const std::filesystem::path& root, std::string_view below,
                               const WalkOptions& options,
                               const std::function<WalkStep(const WalkEntry&)>& visit);

struct ListedEntry {
  std::string name;
  EntryKind kind;  // links not followed
};

// The entries of the open folder `folder` (not "." and ".."), read through a descriptor of their
// own so `folder` itself is left as it was. Entries whose kind cannot be read are passed over.
// Failures: the errno.
std::expected<std::vector<ListedEntry>, int> list_folder_at(int folder);

// Deletes the entry `name` of the open folder `folder` and, when it is a folder, everything inside
// it. A link, at the top or below, is removed itself; what it points at is untouched. Every folder
// below is opened by descriptor from `folder`, so one swapped for a link meanwhile is removed as a
// link. A failure part-way leaves what was not yet deleted and answers the system error text.
std::expected<void, std::string> remove_tree_at(int folder, std::string_view name);

}  // namespace tavlen::platform

// The two ends of a channel's change pipeline around its batching thread: the watcher's handler,
// which hands each notification's paths to the path queue, and the handling of one batch, which
// classifies the changed paths by what is on disk, brings the channel's index up to date and
// emits `files-changed` {changes: [{path, kind}], vault}.
//
// Kinds: "modified" (a note, or another text-typed file, that is a regular file), "removed" (a
// note path where neither a file nor a folder is), "tree" (every other change: folders, pictures,
// untyped files, other paths that are gone). A folder is "tree" whatever its name, and a folder
// the index does not know is walked (at most 5000 regular files) for the notes it holds.
//
// Lost notifications: when the kernel's queue overflowed, the handler sends the rescan mark (an
// empty path, which no notification names). A batch holding it runs the channel's rebuild instead
// and reports one "tree" change of the root, "", telling the page to read everything again,
// followed by the notes the rebuild wrote ("modified") and removed ("removed"), sorted by path.
//
// Locks: `forward_watch_events` takes none and never blocks. `apply_watched_changes` takes the
// channel's index lock (`ChannelIndex::lock`) once to read the known folders and once per try of
// a batch of at most 128 paths (or of a rebuild); never during lookups, walks, the waits of a busy
// database or the emission.
// Diagnostics go to standard error, scrubbed, with paths isolated.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "index/note_files.h"
#include "platform/watcher.h"
#include "vaults/path_queue.h"
#include "vaults/vault_event_sink.h"
#include "vaults/vault_services.h"

namespace tavlen::notes {

// The distinct changed absolute paths of one batch.
using PathBatch = std::set<std::filesystem::path>;

// The rescan mark inside a path message or batch: the empty path.
inline bool is_rescan_mark(const std::filesystem::path& path) { return path.empty(); }

// Most regular files one walk of a new folder looks at.
inline constexpr std::size_t kWalkFileCap = 5000;
// Most paths per index call.
inline constexpr std::size_t kIndexBatchSize = 128;

// The watcher's handler: drops errors; sends every event's paths as one message (an empty list
// too), a path under `watched_root` but not under `channel_root` rewritten to lie under
// `channel_root`; an event with `rescan` set sends the rescan mark instead.
platform::WatchHandler forward_watch_events(vaults::PathSender sender,
                                            std::filesystem::path channel_root,
                                            std::filesystem::path watched_root);

// The channel's folder watcher on `watched_root`, its notifications handed on by
// `forward_watch_events`. Folders the app leaves alone by name (`.context`, where the channel's own
// index and trash are written, `.git`, `node_modules` ...) get no watch: every change below them
// would be skipped by the batch anyway. Their own entries in their parent folders are still
// reported. Fails with the watcher's own text.
std::expected<std::unique_ptr<platform::FolderWatcher>, std::string> watch_channel_folder(
    vaults::PathSender sender, const std::filesystem::path& channel_root,
    const std::filesystem::path& watched_root);

// Changed files another program is still writing (`note_being_written_at`): kept back from the
// batches, neither indexed nor reported, until that program is done, so that neither the page nor
// the index takes a save in parts half done. A file is kept back for at most kLongestWriteWait
// from the first batch that kept it, then taken as it is. Owned by one batching thread; no lock.
class WriteHold {
 public:
  // Whether the file at the absolute `path` is to be kept back from this batch.
  bool keep(const std::filesystem::path& path);
  // The file is reported, or gone: a later save of it is held afresh.
  void release(const std::filesystem::path& path) { since_.erase(path); }

 private:
  std::map<std::filesystem::path, std::chrono::steady_clock::time_point> since_;
};

// One batch, as the header says. Nothing happens when `channel_root` (links followed) is not a
// folder. Once `stop` is set, no further index call and no event; a wait for the channel's lock
// (a rebuild holds it for its whole run) ends there too, so closing the channel never waits on it.
//
// A busy database (another program's connection to the same index writing) is waited for: each
// index call is tried again, without the channel's lock between tries, for up to the connection's
// busy timeout (5000 ms). The paths whose index call was still busy then (the rescan mark for a
// rebuild) are answered, for the caller to hand over again with its next batch; the event of this
// batch names them all the same. With `hold`, the "modified" files it keeps back are answered too,
// and named neither by the index work nor by the event.
PathBatch apply_watched_changes(const std::filesystem::path& channel_root,
                                const vaults::VaultServices& index, const std::string& vault,
                                vaults::VaultEventSink& sink, PathBatch batch,
                                const std::atomic<bool>& stop, WriteHold* hold = nullptr);

struct ChangeRecord {
  std::filesystem::path path;
  std::string rel;
  std::string kind;
  bool gone = false;
};

// The absolute paths of the "modified" records whose `rel` is a note by `is_note` (a ".md" file,
// or a file of a note type the channel's list adds), in record order.
std::vector<std::filesystem::path> filter_modified_notes(const std::vector<ChangeRecord>& records,
                                                         const index::NoteFileTest& is_note);

}  // namespace tavlen::notes

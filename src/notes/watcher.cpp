#include "notes/watcher.h"


#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "base/md_extension.h"
#include "core/log.h"
#include "core/log_pseudonym.h"
#include "index/batch.h"
#include "notes/file_types.h"
#include "notes/note_file_writer.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/process_memory.h"
#include "platform/walk.h"
#include "vaults/channel_paths.h"
#include "vaults/ignored_folder_names.h"
#include "vaults/vault_services.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kPauseBetweenBatches = 2ms;
// While another connection to the index writes, a slice is tried again, with pauses doubling from
// the first to the longest, for as long as the connection's own busy timeout.
constexpr auto kBusyWindow = 5000ms;
constexpr auto kFirstBusyPause = 20ms;
constexpr auto kLongestBusyPause = 320ms;
constexpr auto kStopCheckEvery = 100ms;
constexpr auto kLockTryEvery = 5ms;
using Clock = std::chrono::steady_clock;
// A batch this large (a storm of outside writes, a big folder moved in) hands the memory it freed
// back to the system when it ends; the allocator would keep it otherwise.
constexpr std::size_t kLargeBatch = 1000;


// The components of `path` after a leading `prefix` (whole components), or nothing when `path`
// does not begin with `prefix`.
std::optional<fs::path> rest_after(const fs::path& path, const fs::path& prefix) {
  auto at = path.begin();
  for (const fs::path& part : prefix) {
    if (part.empty()) continue;  // a trailing separator
    if (at == path.end() || *at != part) return std::nullopt;
    ++at;
  }
  fs::path rest;
  for (; at != path.end(); ++at) {
    if (!at->empty()) rest /= *at;
  }
  return rest;
}

std::string shown(const fs::path& path) { return core::isolate_text(platform::path_text_lossy(path)); }

// What a lookup with links followed found; anything that cannot be looked up is missing.
platform::EntryKind look_up(const fs::path& path) {
  auto kind = platform::entry_kind(path, true);
  return kind ? *kind : platform::EntryKind::Missing;
}

// The notes below a folder the index does not know, as "modified" records, at most kWalkFileCap
// regular files looked at.
void walk_new_folder(const fs::path& root, const std::string& folder_rel,
                     const index::NoteFileTest& is_note, std::vector<ChangeRecord>& records) {
  std::size_t files = 0;
  // From the channel's root by descriptor: a folder swapped for a link meanwhile is not entered.
  platform::walk_folder_beneath(root, folder_rel, {}, [&](const platform::WalkEntry& entry) {
    auto rel = vaults::path_in_channel(entry.path, root);
    if (!rel || is_inside_ignored_dir(root, *rel)) {
      return entry.kind == platform::EntryKind::Folder ? platform::WalkStep::SkipChildren
                                                       : platform::WalkStep::Continue;
    }
    if (entry.kind != platform::EntryKind::File) return platform::WalkStep::Continue;
    if (++files > kWalkFileCap) {
      core::write_stderr_line("[watcher] " + core::isolate_text(folder_rel) + " holds more than " +
                              std::to_string(kWalkFileCap) +
                              " entries; the rest index at the next launch");
      return platform::WalkStep::Stop;
    }
    if (is_note(*rel)) records.push_back({entry.path, std::move(*rel), "modified", false});
    return platform::WalkStep::Continue;
  });
}

// Classifies one changed path (and walks it when it is a folder the index does not know).
void classify(const fs::path& root, const fs::path& path, const FileTypeList& types,
              const index::NoteFileTest& is_note, const std::unordered_set<std::string>& known_folders,
              std::vector<ChangeRecord>& records) {
  auto rel = vaults::path_in_channel(path, root);
  if (!rel || rel->empty()) return;
  if (is_inside_ignored_dir(root, *rel)) return;
  if (!vaults::resolve_in_channel(root, *rel)) return;  // e.g. through a link inside the channel

  const bool note = base::has_md_extension(*rel);
  const platform::EntryKind found = look_up(path);
  ChangeRecord record{path, std::move(*rel), "tree", false};
  switch (found) {
    case platform::EntryKind::Missing:
      record.kind = note ? "removed" : "tree";
      record.gone = true;
      break;
    case platform::EntryKind::Folder:
      // Decided by what is there: a folder is a folder whatever its name says.
      if (!known_folders.contains(record.rel)) walk_new_folder(root, record.rel, is_note, records);
      break;
    case platform::EntryKind::File: {
      const records::Entry* type = note ? nullptr : classify_file_type(types.entries, record.rel);
      if (note || (type != nullptr && type->kind == records::EntryKind::text)) record.kind = "modified";
      break;
    }
    default:  // a device, socket or pipe
      if (note) {
        record.kind = "removed";
        record.gone = true;
      }
      break;
  }
  records.push_back(std::move(record));
}

void sort_records(std::vector<ChangeRecord>& records) {
  std::stable_sort(records.begin(), records.end(), [](const ChangeRecord& a, const ChangeRecord& b) {
    if (a.rel != b.rel) return a.rel < b.rel;
    return a.kind < b.kind;
  });
  auto same = [](const ChangeRecord& a, const ChangeRecord& b) {
    return a.rel == b.rel && a.kind == b.kind;
  };
  records.erase(std::unique(records.begin(), records.end(), same), records.end());
}

// The channel's lock, tried in short steps until it is free or the stop mark is raised (then not
// held): a rebuild holds it for its whole run, and a channel closed meanwhile (another one opened)
// waits for this thread to end, so a wait that ignored the mark held up the other channel's open.
std::unique_lock<std::mutex> lock_unless_stopped(const vaults::VaultServices& index,
                                                 const std::atomic<bool>& stop) {
  std::unique_lock hold(index->lock, std::try_to_lock);
  while (!hold.owns_lock() && !stop.load()) {
    std::this_thread::sleep_for(kLockTryEvery);
    hold.try_lock();
  }
  return hold;
}

std::unordered_set<std::string> read_known_folders(const vaults::VaultServices& index,
                                                   const std::atomic<bool>& stop) {
  std::unordered_set<std::string> known;
  if (!index) return known;
  std::unique_lock hold = lock_unless_stopped(index, stop);
  if (!hold.owns_lock()) return known;
  base::Connection* db = index->connection ? index->connection->database() : nullptr;
  if (db == nullptr) return known;
  if (auto folders = index::list_indexed_folders(*db)) {
    known.insert(std::make_move_iterator(folders->begin()), std::make_move_iterator(folders->end()));
  }
  return known;
}

// Waits `pause` in short steps, so that the stop mark is seen within the batching thread's 150 ms.
// Answers false when the stop mark was raised.
bool pause_unless_stopped(std::chrono::milliseconds pause, const std::atomic<bool>& stop) {
  for (auto waited = 0ms; waited < pause; waited += kStopCheckEvery) {
    if (stop.load()) return false;
    std::this_thread::sleep_for(std::min(kStopCheckEvery, pause - waited));
  }
  return !stop.load();
}

enum class Attempts { done, still_busy, stopped };

// Runs `attempt` under the channel's lock, and again while it fails with the kind busy (another
// connection to the file is writing), waiting without the lock, for up to the connection's busy
// timeout. A failure of another kind ends the attempts as done; the attempt reports it itself.
template <typename Attempt>
Attempts attempt_while_busy(const vaults::VaultServices& index, const std::atomic<bool>& stop,
                            Attempt attempt) {
  const Clock::time_point give_up = Clock::now() + kBusyWindow;
  auto pause = kFirstBusyPause;
  for (;;) {
    std::expected<void, base::Failure> result;
    std::function<void()> repair;
    {
      std::unique_lock hold = lock_unless_stopped(index, stop);
      if (!hold.owns_lock()) return Attempts::stopped;
      if (!index->connection) return Attempts::done;
      result = attempt(*index->connection);
      repair = vaults::damage_repair_due(*index);
    }
    if (repair) repair();
    if (result || !result.error().busy()) return Attempts::done;
    if (Clock::now() + pause > give_up) return Attempts::still_busy;
    if (!pause_unless_stopped(pause, stop)) return Attempts::stopped;
    pause = std::min(pause * 2, kLongestBusyPause);
  }
}

void report_failures(const char* what, const std::vector<index::PathFailure>& failed) {
  for (const index::PathFailure& failure : failed) {
    core::write_stderr_line(std::string("[watcher] ") + what + " failed for " + shown(failure.path) +
                            ": " + failure.message);
  }
}

// A whole slice's index call failed other than busy: its paths wait for the next change or launch.
std::expected<void, base::Failure> slice_failed(const char* what, std::size_t paths,
                                                base::Failure failure) {
  if (!failure.busy()) {
    core::write_stderr_line(std::string("[watcher] ") + what + " failed for " +
                            std::to_string(paths) + " path(s): " + failure.text);
  }
  return std::unexpected(std::move(failure));
}

// Runs `step` over `paths` in slices of kIndexBatchSize, each under the channel's lock and tried
// again while the database is busy, with the pause between slices. The paths of a slice still busy
// when the busy timeout has passed go to `busy`, for the next batch. Answers false when the stop
// mark ended the run.
template <typename Step>
bool in_batches(const vaults::VaultServices& index, const std::vector<fs::path>& paths,
                const std::atomic<bool>& stop, bool& first, PathBatch& busy, Step step) {
  for (std::size_t at = 0; at < paths.size(); at += kIndexBatchSize) {
    if (stop.load()) return false;
    if (!first) std::this_thread::sleep_for(kPauseBetweenBatches);
    first = false;
    std::vector<fs::path> slice(paths.begin() + static_cast<std::ptrdiff_t>(at),
                                paths.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(at + kIndexBatchSize, paths.size())));
    if (!index) continue;
    auto attempts = attempt_while_busy(index, stop, [&](vaults::IndexConnection& connection) {
      base::Connection* db = connection.database();
      if (db == nullptr) return std::expected<void, base::Failure>();
      return step(*db, slice);
    });
    if (attempts == Attempts::stopped) return false;
    if (attempts == Attempts::still_busy) busy.insert(slice.begin(), slice.end());
  }
  return true;
}

// Events were lost: the channel's rebuild brings the whole index in line with the disk, tried
// again while the database is busy, and names in `notes` the notes it wrote and removed. Answers
// whether it ran to success; a rebuild still busy when the busy timeout has passed puts the
// rescan mark into `busy`.
bool rescan(const fs::path& root, const vaults::VaultServices& index, const std::atomic<bool>& stop,
            PathBatch& busy, vaults::RebuiltNotes& notes) {
  if (!index) return false;
  bool rebuilt = false;
  auto attempts = attempt_while_busy(index, stop, [&](vaults::IndexConnection& connection) {
    auto result = connection.rebuild_naming(root, notes);
    rebuilt = result.has_value();
    if (!result && !result.error().busy()) {
      core::write_stderr_line("[watcher] the rescan of " + shown(root) +
                              " after lost notifications failed: " + result.error().text);
    }
    return result;
  });
  if (attempts == Attempts::still_busy) {
    core::write_stderr_line("[watcher] the rescan of " + shown(root) +
                            " found the index busy; it runs again with the next batch");
    busy.insert(fs::path());
  }
  return rebuilt;
}

// What a rescan reports: the whole channel changed ("" as "tree", so the page reads everything
// again), and each note the rebuild wrote or removed as a change of its own, as single changes
// would have named it: a note renamed while notifications were lost is then a removal and a new
// file, which the page pairs by their text.
std::vector<vaults::FileChange> rescan_changes(vaults::RebuiltNotes notes) {
  std::vector<ChangeRecord> records;
  records.reserve(notes.written.size() + notes.removed.size());
  for (std::string& rel : notes.written) records.push_back({{}, std::move(rel), "modified", false});
  for (std::string& rel : notes.removed) {
    const bool note = base::has_md_extension(rel);
    records.push_back({{}, std::move(rel), note ? "removed" : "tree", true});
  }
  sort_records(records);
  std::vector<vaults::FileChange> changes;
  changes.reserve(records.size() + 1);
  changes.push_back({"", "tree"});
  for (ChangeRecord& record : records) changes.push_back({std::move(record.rel), std::move(record.kind)});
  return changes;
}

}  // namespace

platform::WatchHandler forward_watch_events(vaults::PathSender sender, fs::path channel_root,
                                            fs::path watched_root) {
  auto one_way = rest_after(channel_root, watched_root);
  auto other_way = rest_after(watched_root, channel_root);
  const bool same_root = one_way && one_way->empty() && other_way && other_way->empty();
  return [sender = std::move(sender), channel_root = std::move(channel_root),
          watched_root = std::move(watched_root), same_root](platform::WatchNotification notification) {
    if (!notification) return;
    if (notification->rescan) {
      sender.send(vaults::PathMessage{fs::path()});
      return;
    }
    vaults::PathMessage paths;
    paths.reserve(notification->paths.size());
    for (fs::path& path : notification->paths) {
      std::optional<fs::path> rest;
      if (!same_root && !rest_after(path, channel_root) && (rest = rest_after(path, watched_root))) {
        paths.push_back(rest->empty() ? channel_root : channel_root / *rest);
      } else {
        paths.push_back(std::move(path));
      }
    }
    sender.send(std::move(paths));
  };
}

std::expected<std::unique_ptr<platform::FolderWatcher>, std::string> watch_channel_folder(
    vaults::PathSender sender, const fs::path& channel_root, const fs::path& watched_root) {
  platform::WatchOptions options;
  options.watch_folder = [](std::string_view name) { return !vaults::is_ignored_dir_name(name); };
  return platform::FolderWatcher::start(
      watched_root, forward_watch_events(std::move(sender), channel_root, watched_root),
      std::move(options));
}

std::vector<fs::path> filter_modified_notes(const std::vector<ChangeRecord>& records,
                                           const index::NoteFileTest& is_note) {
  std::vector<fs::path> notes;
  for (const ChangeRecord& record : records) {
    if (record.kind == "modified" && is_note(record.rel)) notes.push_back(record.path);
  }
  return notes;
}

bool WriteHold::keep(const fs::path& path) {
  // By the path the batch has already checked: a folder on the way swapped for a link meanwhile
  // would only make this look at another file, which it opens to read nothing.
  if (!note_being_written(path)) {
    release(path);
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  const auto at = since_.try_emplace(path, now).first;
  if (now - at->second < kLongestWriteWait) return true;
  since_.erase(at);
  return false;
}

PathBatch apply_watched_changes(const fs::path& channel_root, const vaults::VaultServices& index,
                                const std::string& vault, vaults::VaultEventSink& sink, PathBatch batch,
                                const std::atomic<bool>& stop, WriteHold* hold) {
  PathBatch busy;
  if (look_up(channel_root) != platform::EntryKind::Folder) return busy;

  bool read_everything = false;
  if (auto mark = batch.find(fs::path()); mark != batch.end()) {
    if (stop.load()) return busy;
    batch.erase(mark);
    vaults::RebuiltNotes notes;
    const bool rebuilt = rescan(channel_root, index, stop, busy, notes);
    platform::release_free_memory();
    if (stop.load()) return {};
    if (rebuilt) {
      sink.emit_files_changed(vault, rescan_changes(std::move(notes)));
      return busy;
    }
    // The rebuild failed: the paths the batch names still get their own handling, and the page
    // is told to read everything again all the same.
    read_everything = true;
  }

  const std::unordered_set<std::string> known_folders = read_known_folders(index, stop);
  if (stop.load()) return {};
  const std::shared_ptr<const FileTypeList> types = file_types_for_folder(channel_root);
  const index::NoteFileTest is_note = index::note_file_test(channel_root);

  std::vector<ChangeRecord> records;
  if (read_everything) records.push_back({channel_root, "", "tree", false});
  for (const fs::path& path : batch) classify(channel_root, path, *types, is_note, known_folders, records);
  sort_records(records);
  PathBatch kept_back;
  if (hold) {
    std::erase_if(records, [&](const ChangeRecord& record) {
      if (record.kind != "modified") {
        hold->release(record.path);
        return false;
      }
      if (!hold->keep(record.path)) return false;
      kept_back.insert(record.path);
      return true;
    });
  }
  if (records.empty()) {
    busy.merge(kept_back);
    return busy;
  }

  std::vector<fs::path> gone;
  for (const ChangeRecord& record : records) {
    if (record.gone) gone.push_back(record.path);
  }
  auto index_slice = [&](base::Connection& db, const std::vector<fs::path>& slice)
      -> std::expected<void, base::Failure> {
    auto outcome = index::index_notes(db, channel_root, slice);
    if (!outcome) return slice_failed("index", slice.size(), std::move(outcome.error()));
    report_failures("index", outcome->failed);
    return {};
  };
  auto remove_slice = [&](base::Connection& db, const std::vector<fs::path>& slice)
      -> std::expected<void, base::Failure> {
    auto failed = index::remove_indexed_paths(db, channel_root, slice);
    if (!failed) return slice_failed("remove", slice.size(), std::move(failed.error()));
    report_failures("remove", *failed);
    return {};
  };
  bool first = true;
  if (!in_batches(index, filter_modified_notes(records, is_note), stop, first, busy, index_slice)) return {};
  if (!in_batches(index, gone, stop, first, busy, remove_slice)) return {};
  if (const std::size_t paths = busy.size() - busy.count(fs::path()); paths > 0) {
    core::write_stderr_line("[watcher] the index of " + shown(channel_root) + " stayed busy; " +
                            std::to_string(paths) + " path(s) are indexed with the next batch");
  }

  std::vector<vaults::FileChange> changes;
  changes.reserve(records.size());
  for (ChangeRecord& record : records) changes.push_back({std::move(record.rel), std::move(record.kind)});
  sink.emit_files_changed(vault, changes);
  busy.merge(kept_back);
  if (batch.size() >= kLargeBatch || changes.size() >= kLargeBatch) {
    batch = {};
    changes = {};
    records = {};
    platform::release_free_memory();
  }
  return busy;
}

}  // namespace tavlen::notes

#include "notes/watcher.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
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
#include "platform/walk.h"
#include "vaults/channel_paths.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kPauseBetweenBatches = 2ms;
// A batch this large (a storm of outside writes, a big folder moved in) hands the memory it freed
// back to the system when it ends; the allocator would keep it otherwise.
constexpr std::size_t kLargeBatch = 1000;

void give_back_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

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
                     std::vector<ChangeRecord>& records) {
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
    if (base::has_md_extension(*rel)) records.push_back({entry.path, std::move(*rel), "modified", false});
    return platform::WalkStep::Continue;
  });
}

// Classifies one changed path (and walks it when it is a folder the index does not know).
void classify(const fs::path& root, const fs::path& path, const FileTypeList& types,
              const std::unordered_set<std::string>& known_folders,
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
      if (!known_folders.contains(record.rel)) walk_new_folder(root, record.rel, records);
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

std::unordered_set<std::string> read_known_folders(const vaults::VaultServices& index) {
  std::unordered_set<std::string> known;
  if (!index) return known;
  std::lock_guard hold(index->lock);
  base::Connection* db = index->connection ? index->connection->database() : nullptr;
  if (db == nullptr) return known;
  if (auto folders = index::list_indexed_folders(*db)) {
    known.insert(std::make_move_iterator(folders->begin()), std::make_move_iterator(folders->end()));
  }
  return known;
}

// Runs `step` over `paths` in slices of kIndexBatchSize, each under the channel's lock, with the
// pause between slices. Answers false when the stop mark ended the run.
template <typename Step>
bool in_batches(const vaults::VaultServices& index, const std::vector<fs::path>& paths,
                const std::atomic<bool>& stop, bool& first, Step step) {
  for (std::size_t at = 0; at < paths.size(); at += kIndexBatchSize) {
    if (stop.load()) return false;
    if (!first) std::this_thread::sleep_for(kPauseBetweenBatches);
    first = false;
    std::vector<fs::path> slice(paths.begin() + static_cast<std::ptrdiff_t>(at),
                                paths.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(at + kIndexBatchSize, paths.size())));
    if (!index) continue;
    std::lock_guard hold(index->lock);
    base::Connection* db = index->connection ? index->connection->database() : nullptr;
    if (db != nullptr) step(*db, slice);
  }
  return true;
}

void report_failures(const char* what, const std::vector<index::PathFailure>& failed) {
  for (const index::PathFailure& failure : failed) {
    core::write_stderr_line(std::string("[watcher] ") + what + " failed for " + shown(failure.path) +
                            ": " + failure.message);
  }
}

// Events were lost: the channel's rebuild brings the whole index in line with the disk. Answers
// whether it ran to success.
bool rescan(const fs::path& root, const vaults::VaultServices& index) {
  if (!index) return false;
  std::lock_guard hold(index->lock);
  if (!index->connection) return false;
  auto rebuilt = index->connection->rebuild(root);
  if (!rebuilt) {
    core::write_stderr_line("[watcher] the rescan of " + shown(root) +
                            " after lost notifications failed: " + rebuilt.error().text);
  }
  return rebuilt.has_value();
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

std::vector<fs::path> filter_modified_notes(const std::vector<ChangeRecord>& records) {
  std::vector<fs::path> notes;
  for (const ChangeRecord& record : records) {
    if (record.kind == "modified" && base::has_md_extension(record.rel)) notes.push_back(record.path);
  }
  return notes;
}

void apply_watched_changes(const fs::path& channel_root, const vaults::VaultServices& index,
                           const std::string& vault, vaults::VaultEventSink& sink, PathBatch batch,
                           const std::atomic<bool>& stop) {
  if (look_up(channel_root) != platform::EntryKind::Folder) return;

  bool read_everything = false;
  if (auto mark = batch.find(fs::path()); mark != batch.end()) {
    if (stop.load()) return;
    batch.erase(mark);
    const bool rebuilt = rescan(channel_root, index);
    give_back_free_memory();
    if (rebuilt) {
      if (stop.load()) return;
      sink.emit_files_changed(vault, {{"", "tree"}});
      return;
    }
    // The rebuild failed: the paths the batch names still get their own handling, and the page
    // is told to read everything again all the same.
    read_everything = true;
  }

  const std::unordered_set<std::string> known_folders = read_known_folders(index);
  const std::shared_ptr<const FileTypeList> types = file_types_for_folder(channel_root);

  std::vector<ChangeRecord> records;
  if (read_everything) records.push_back({channel_root, "", "tree", false});
  for (const fs::path& path : batch) classify(channel_root, path, *types, known_folders, records);
  sort_records(records);
  if (records.empty()) return;

  std::vector<fs::path> gone;
  for (const ChangeRecord& record : records) {
    if (record.gone) gone.push_back(record.path);
  }
  bool first = true;
  bool went_on = in_batches(index, filter_modified_notes(records), stop, first,
                            [&](base::Connection& db, const std::vector<fs::path>& slice) {
                              if (auto outcome = index::index_notes(db, channel_root, slice)) {
                                report_failures("index", outcome->failed);
                              }
                            });
  if (!went_on) return;
  went_on = in_batches(index, gone, stop, first,
                       [&](base::Connection& db, const std::vector<fs::path>& slice) {
                         if (auto failed = index::remove_indexed_paths(db, channel_root, slice)) {
                           report_failures("remove", *failed);
                         }
                       });
  if (!went_on) return;

  std::vector<vaults::FileChange> changes;
  changes.reserve(records.size());
  for (ChangeRecord& record : records) changes.push_back({std::move(record.rel), std::move(record.kind)});
  sink.emit_files_changed(vault, changes);
  if (batch.size() >= kLargeBatch || changes.size() >= kLargeBatch) {
    batch = {};
    changes = {};
    records = {};
    give_back_free_memory();
  }
}

}  // namespace tavlen::notes

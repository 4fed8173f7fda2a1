#include "index/rebuild.h"

#include <chrono>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/clock.h"
#include "base/md_extension.h"
#include "core/log_pseudonym.h"
#include "index/batch.h"
#include "index/index_log.h"
#include "index/reresolve.h"
#include "index/rows.h"
#include "index/upsert.h"
#include "platform/os_error.h"
#include "platform/utf8.h"
#include "platform/walk.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::index {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct StoredNote {
  std::string id;
  std::int64_t mtime = 0;
  std::int64_t rowid = 0;
};

struct StoredFolder {
  std::optional<std::string> parent;
  std::optional<std::string> name;
};

std::expected<std::unordered_map<std::string, StoredNote>, base::Failure> read_stored_notes(
    base::Connection& db) {
  std::unordered_map<std::string, StoredNote> stored;
  auto query = db.prepare("SELECT path, id, mtime, rowid FROM notes");
  if (!query) return std::unexpected(query.error());
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return stored;
    auto path = query->text(0);
    if (!path) return std::unexpected(path.error());
    auto id = query->text(1);
    if (!id) return std::unexpected(id.error());
    auto mtime = query->optional_integer(2);
    if (!mtime) return std::unexpected(mtime.error());
    stored.emplace(std::move(*path), StoredNote{std::move(*id), mtime->value_or(0),
                                                query->column_int(3)});
  }
}

// Folder rows by path; a row without a text path can match no folder and is left to the stale step.
std::expected<std::unordered_map<std::string, StoredFolder>, base::Failure> read_stored_folders(
    base::Connection& db) {
  std::unordered_map<std::string, StoredFolder> stored;
  auto query = db.prepare("SELECT path, parent_id, name FROM folders");
  if (!query) return std::unexpected(query.error());
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return stored;
    if (query->column_type(0) != SQLITE_TEXT) continue;
    StoredFolder folder;
    if (query->column_type(1) == SQLITE_TEXT) folder.parent = query->column_text(1);
    if (query->column_type(2) == SQLITE_TEXT) folder.name = query->column_text(2);
    stored.emplace(query->column_text(0), std::move(folder));
  }
}

// "Some(PermissionDenied)" for the error number 13 (EACCES); "None" for 0, no error number.
std::string io_kind_word(int error_number) {
  if (error_number == 0) return "None";
  return std::string("Some(") + io_kind_name(io_kind_for_errno(error_number)) + ")";
}

struct PendingFolder {
  fs::path path;
  std::string relative;  // "" for the channel folder
  std::size_t depth = 0;
};

struct RebuildCounts {
  std::uint64_t notes_written = 0;
  std::uint64_t folder_writes = 0;
  std::uint64_t stale = 0;
  bool folders_removed = false;
  bool changed = false;
};

// One rebuild's walk and writes, inside its transaction.
class RebuildPass {
 public:
  RebuildPass(base::Connection& db, const fs::path& channel, bool index_current,
              std::unordered_map<std::string, StoredNote> notes,
              std::unordered_map<std::string, StoredFolder> folders)
      : db_(db),
        channel_(channel),
        index_current_(index_current),
        stored_notes_(std::move(notes)),
        stored_folders_(std::move(folders)) {}

  // Walks the channel folder with an explicit stack: each folder is listed once, its folders are
  // entered after its own entries, first listed first.
  std::expected<void, base::Failure> walk() {
    std::vector<PendingFolder> stack{{channel_, "", 0}};
    platform::WalkOptions options;
    options.stop_at_unlistable = true;
    while (!stack.empty()) {
      PendingFolder folder = std::move(stack.back());
      stack.pop_back();
      std::vector<PendingFolder> inside;
      std::optional<base::Failure> failure;
      platform::WalkResult walked =
          // Each folder is opened from the channel's root by descriptor, so one swapped for a link
          // since it was listed is not entered.
          platform::walk_folder_beneath(channel_, folder.relative, options,
                                        [&](const platform::WalkEntry& entry) {
            auto done = visit(folder, entry, inside);
            if (!done) {
              failure = std::move(done.error());
              return platform::WalkStep::Stop;
            }
            return platform::WalkStep::SkipChildren;
          });
      if (failure) return std::unexpected(std::move(*failure));
      if (walked.end == platform::WalkEnd::Unlistable) {
        if (folder.depth == 0) {
          return std::unexpected(base::Failure(
              "index rebuild could not read the channel: IO error for operation on " +
              platform::lossy_utf8(folder.path.string()) + ": " +
              platform::os_error_text(walked.first_error)));
        }
        index_log(LogLevel::Warn, "[index] rebuild: cannot read " +
                                      core::isolate_text(folder.relative) + ", keeping its rows: " +
                                      io_kind_word(walked.first_error));
        kept_folders_.push_back(folder.relative);
        continue;
      }
      for (auto it = inside.rbegin(); it != inside.rend(); ++it) stack.push_back(std::move(*it));
    }
    return {};
  }

  // Rows of notes and folders the walk did not meet, outside the folders it could not read.
  std::expected<void, base::Failure> remove_stale() {
    for (const auto& [path, note] : stored_notes_) {
      if (seen_notes_.contains(path) || path_is_under_any(path, kept_folders_)) continue;
      if (auto done = delete_note_rows(db_, note.id, note.rowid); !done) return done;
      ++counts_.stale;
      counts_.changed = true;
    }
    auto stale = collect_stale_folders(db_, seen_folders_, kept_folders_);
    if (!stale) return std::unexpected(stale.error());
    for (const std::string& path : *stale) {
      auto remove = db_.prepare("DELETE FROM folders WHERE path = ?1");
      if (!remove) return std::unexpected(remove.error());
      if (auto done = remove->bind(1, path).run(); !done) return done;
      ++counts_.stale;
      counts_.folders_removed = true;
    }
    return {};
  }

  const RebuildCounts& counts() const { return counts_; }

 private:
  std::expected<void, base::Failure> visit(const PendingFolder& folder,
                                           const platform::WalkEntry& entry,
                                           std::vector<PendingFolder>& inside) {
    const std::string& name = entry.name;
    // Names the page could not address again (not valid text, or holding "\") stay out of the
    // index with everything below them.
    if (!platform::is_valid_utf8(name) || name.find('\\') != std::string::npos) return {};
    if (vaults::is_ignored_dir_name(name)) return {};
    std::string relative = folder.relative.empty() ? name : folder.relative + "/" + name;

    if (entry.kind == platform::EntryKind::Folder) {
      std::optional<std::string> parent;
      if (!folder.relative.empty()) parent = folder.relative;
      auto stored = stored_folders_.find(relative);
      if (stored == stored_folders_.end() || stored->second.parent != parent ||
          stored->second.name != name) {
        if (auto done = write_folder_row(db_, relative, name); !done) return done;
        ++counts_.folder_writes;
      }
      seen_folders_.insert(relative);
      inside.push_back({entry.path, std::move(relative), entry.depth + folder.depth});
      return {};
    }
    if (entry.kind != platform::EntryKind::File || !base::has_md_extension(name)) return {};
    return index_file(entry.path, relative);
  }

  std::expected<void, base::Failure> index_file(const fs::path& file, const std::string& relative) {
    seen_notes_.insert(relative);
    std::optional<std::int64_t> mtime = file_mtime_secs(file);
    if (!mtime) {
      index_log(LogLevel::Warn, "[index] rebuild: cannot stat " + core::isolate_text(relative) +
                                    ", keeping its row");
      return {};
    }
    std::optional<std::string> id;
    bool check_unchanged = false;
    if (auto stored = stored_notes_.find(relative); stored != stored_notes_.end()) {
      if (index_current_ && stored->second.mtime == *mtime) return {};
      id = stored->second.id;
      check_unchanged = index_current_;
    }
    auto written = upsert_note_file(db_, channel_, file, std::move(id), timings_, check_unchanged);
    if (!written) return rebuild_read_failure(timings_, relative, written.error());
    if (!written->unchanged) {
      ++counts_.notes_written;
      counts_.changed = true;
    }
    return {};
  }

  base::Connection& db_;
  const fs::path& channel_;
  bool index_current_;
  std::unordered_map<std::string, StoredNote> stored_notes_;
  std::unordered_map<std::string, StoredFolder> stored_folders_;
  std::unordered_set<std::string> seen_notes_;
  std::set<std::string, std::less<>> seen_folders_;
  std::vector<std::string> kept_folders_;
  RebuildCounts counts_;
  IndexTimings timings_;
};

}  // namespace

std::expected<void, base::Failure> rebuild(IndexDb& index, const fs::path& folder) {
  auto start = Clock::now();
  base::Connection& db = index.connection;

  auto transaction = base::Transaction::begin(db);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto remade = ensure_notes_fts_prefixes(db); !remade) return std::unexpected(remade.error());
  auto version = index_user_version(db);
  if (!version) return std::unexpected(version.error());
  auto notes = read_stored_notes(db);
  if (!notes) return std::unexpected(notes.error());
  auto folders = read_stored_folders(db);
  if (!folders) return std::unexpected(folders.error());

  RebuildPass pass(db, folder, *version >= kIndexUserVersion, std::move(*notes),
                   std::move(*folders));
  if (auto walked = pass.walk(); !walked) return walked;
  if (auto removed = pass.remove_stale(); !removed) return removed;
  const RebuildCounts& counts = pass.counts();
  if (counts.changed) {
    if (auto done = reresolve_links(db, std::nullopt); !done) return done;
  } else {
    // Nothing to re-resolve; the save's key tables are made now rather than on the first save.
    if (auto done = prepare_link_keys(db); !done) return done;
  }
  if (auto committed = transaction->commit(); !committed) return committed;

  if (*version < kIndexUserVersion) {
    if (auto set = set_index_user_version(db); !set) return set;
  }

  index_log(LogLevel::Info, "[index] rebuild: " + std::to_string(counts.notes_written) + " notes, " +
                                std::to_string(counts.folder_writes) + " folder writes, " +
                                std::to_string(counts.stale) + " stale" +
                                (counts.folders_removed ? " (folders)" : "") + ", " +
                                std::to_string(base::whole_ms(Clock::now() - start)) + " ms");
  index.rebuilt = true;
  return {};
}

}  // namespace tavlen::index

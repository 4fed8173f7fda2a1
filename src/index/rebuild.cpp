#include "index/rebuild.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/md_extension.h"
#include "core/log_pseudonym.h"
#include "index/batch.h"
#include "index/channel_folders_listing.h"
#include "index/note_files.h"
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
  std::string_view path;
  std::string_view id;
  std::int64_t mtime = 0;
  std::int64_t rowid = 0;
  bool seen = false;  // met by the walk; the seen notes that have no row need no mark
};

// The notes' rows as the rebuild compares them with the walk, in their stored order: every path
// and id in one buffer (no string per note), views into it. Made in place and never moved, so
// that the views stay good.
class StoredNotes {
 public:
  StoredNotes() = default;
  StoredNotes(const StoredNotes&) = delete;
  StoredNotes& operator=(const StoredNotes&) = delete;

  std::expected<void, base::Failure> read(base::Connection& db) {
    struct Row {
      std::size_t path_at, path_size, id_at, id_size;
      std::int64_t mtime, rowid;
    };
    std::vector<Row> rows;
    auto query = db.prepare("SELECT path, id, mtime, rowid FROM notes");
    if (!query) return std::unexpected(query.error());
    for (;;) {
      auto row = query->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto path = query->text_view(0);
      if (!path) return std::unexpected(path.error());
      auto id = query->text_view(1);
      if (!id) return std::unexpected(id.error());
      auto mtime = query->optional_integer(2);
      if (!mtime) return std::unexpected(mtime.error());
      rows.push_back({texts_.size(), path->size(), texts_.size() + path->size(), id->size(),
                      mtime->value_or(0), query->column_int(3)});
      texts_ += *path;
      texts_ += *id;
    }
    const std::string_view texts = texts_;
    notes_.reserve(rows.size());
    for (const Row& row : rows) {
      notes_.push_back({texts.substr(row.path_at, row.path_size), texts.substr(row.id_at, row.id_size),
                        row.mtime, row.rowid});
    }
    return {};
  }

  // The note stored under `path` (paths are unique in the table). The walk mostly meets the notes
  // in the order a former rebuild stored them, so the one after the last found is tried first;
  // the map by path is made only when that guess first fails.
  StoredNote* find(std::string_view path) {
    if (next_ < notes_.size() && notes_[next_].path == path) return &notes_[next_++];
    if (by_path_.empty()) {
      by_path_.reserve(notes_.size());
      for (std::size_t i = 0; i < notes_.size(); ++i) by_path_.emplace(notes_[i].path, i);
    }
    auto found = by_path_.find(path);
    if (found == by_path_.end()) return nullptr;
    next_ = found->second + 1;
    return &notes_[found->second];
  }
  const std::vector<StoredNote>& all() const { return notes_; }

 private:
  std::string texts_;
  std::vector<StoredNote> notes_;
  std::unordered_map<std::string_view, std::size_t> by_path_;
  std::size_t next_ = 0;
};

struct StoredFolder {
  std::optional<std::string> parent;
  std::optional<std::string> name;
};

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

// One note the rebuild writes: what the call of `upsert_note_file` takes, and the stored hash when
// a current index asks for the unchanged shortcut (a worker then skips the parse of a note whose
// bytes did not change). The queue holds every note of a first open, so a job keeps only the
// relative path: its file is the channel folder joined with it, made when the note is read.
struct NoteJob {
  std::string relative;
  std::optional<std::string> id;
  bool check_unchanged = false;
  std::optional<std::string> stored_hash;
};

// Reads, hashes and parses the notes of `jobs` on worker threads, a bounded window ahead of the
// one thread that takes them, in order, to write them. Nothing here touches the database.
class ParsePool {
 public:
  using Prepared = std::expected<PreparedNote, PrepareFailure>;

  ParsePool(const std::vector<NoteJob>& jobs, const fs::path& channel, unsigned threads)
      : jobs_(jobs),
        channel_(channel),
        window_(std::max<std::size_t>(32, 8 * threads)),
        results_(std::min(jobs.size(), window_)) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  }
  ~ParsePool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  ParsePool(const ParsePool&) = delete;
  ParsePool& operator=(const ParsePool&) = delete;

  // The prepared note of job `i`; jobs are taken in order, each once.
  Prepared take(std::size_t i) {
    std::unique_lock lock(mutex_);
    std::optional<Prepared>& slot = results_[i % results_.size()];
    if (!slot) {
      wanted_ = i;
      ready_.wait(lock, [&] { return slot.has_value(); });
      wanted_ = kNone;
    }
    Prepared prepared = std::move(*slot);
    slot.reset();
    taken_ = i + 1;
    // Idle workers are woken once half the window is free, not at every note: waking them all
    // for each note cost the writer more than the parse it saves.
    const std::size_t free_slots = taken_ + window_ - next_;
    const bool wake = idle_ > 0 && next_ < jobs_.size() && free_slots >= window_ / 2;
    lock.unlock();
    if (wake) room_.notify_all();
    return prepared;
  }

  // The preparation of one job, on whichever thread runs it.
  static Prepared prepare(const NoteJob& job, const fs::path& channel) {
    try {
      Prepared prepared = prepare_note_file(channel, channel / job.relative);
      if (prepared && !(job.stored_hash && *job.stored_hash == prepared->hash)) {
        parse_prepared_note(*prepared);
      }
      return prepared;
    } catch (const std::exception& error) {
      return std::unexpected(
          PrepareFailure{base::Failure(error.what()), {}, channel / job.relative, {}});
    }
  }

 private:
  void work() {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex_);
        auto may_go = [&] { return stopping_ || next_ >= jobs_.size() || next_ < taken_ + window_; };
        if (!may_go()) {
          ++idle_;
          room_.wait(lock, may_go);
          --idle_;
        }
        if (stopping_ || next_ >= jobs_.size()) return;
        i = next_++;
      }
      Prepared prepared = prepare(jobs_[i], channel_);
      bool wanted = false;
      {
        std::lock_guard lock(mutex_);
        results_[i % results_.size()].emplace(std::move(prepared));
        wanted = wanted_ == i;
      }
      if (wanted) ready_.notify_one();
    }
  }

  const std::vector<NoteJob>& jobs_;
  const fs::path& channel_;
  const std::size_t window_;
  // A slot for each job of the window, job i in slot i % window: a job is claimed only once the
  // one a window before it was taken.
  std::vector<std::optional<Prepared>> results_;
  std::mutex mutex_;
  std::condition_variable room_;   // a worker may claim the next job, or must stop
  std::condition_variable ready_;  // a result came in
  std::size_t next_ = 0;           // the next job to claim
  std::size_t taken_ = 0;          // jobs taken by the writer so far
  std::size_t wanted_ = kNone;     // the job the writer waits for
  unsigned idle_ = 0;              // workers waiting for room
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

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
  // The ids of the notes written or removed, while there are few enough for the links to be
  // revisited by note; cleared and given up (`touched_all`) past `kFewTouched`.
  std::vector<std::string> touched;
  bool touched_all = false;
  // The paths of the notes written and removed, when the caller asked for them.
  vaults::RebuiltNotes* named = nullptr;
};

// One rebuild's walk and writes, inside its transaction.
class RebuildPass {
 public:
  RebuildPass(base::Connection& db, const fs::path& channel, bool index_current,
              StoredNotes& notes,
              std::unordered_map<std::string, StoredFolder> folders)
      : db_(db),
        channel_(channel),
        is_note_(note_file_test(channel)),
        index_current_(index_current),
        stored_notes_(notes),
        stored_folders_(std::move(folders)) {}

  // Walks the channel folder with an explicit stack: each folder is taken once from `listing`, its
  // folders are entered after its own entries, first listed first.
  std::expected<void, base::Failure> walk(ChannelFoldersListing& listing) {
    std::vector<PendingFolder> stack{{channel_, "", 0}};
    while (!stack.empty()) {
      PendingFolder folder = std::move(stack.back());
      stack.pop_back();
      const ListedChannelFolder& listed = listing.folder(folder.relative);
      if (listed.unlistable) {
        if (folder.depth == 0) {
          return std::unexpected(base::Failure(
              "index rebuild could not read the channel: IO error for operation on " +
              platform::lossy_utf8(folder.path.string()) + ": " +
              platform::os_error_text(listed.error)));
        }
        warn("[index] rebuild: cannot read " + core::isolate_text(folder.relative) +
             ", keeping its rows: " + io_kind_word(listed.error));
        kept_folders_.push_back(folder.relative);
        continue;
      }
      std::vector<PendingFolder> inside;
      for (const ListedChannelEntry& entry : listed.entries) {
        if (auto done = visit(folder, entry, inside); !done) return done;
      }
      for (auto it = inside.rbegin(); it != inside.rend(); ++it) stack.push_back(std::move(*it));
    }
    return {};
  }

  // Writes the queued notes in walk order, with the Warn lines in their places. With `threads`
  // the notes are read and parsed on that many worker threads meanwhile.
  std::expected<void, base::Failure> write_notes(unsigned threads) {
    // Many notes to write: the link key triggers would fire at every row, and their tables are
    // made again by the first save that needs them.
    if (jobs_.size() >= kManyNotes) {
      if (auto dropped = drop_link_keys(db_); !dropped) return dropped;
    }
    // An empty index filled with many notes (a channel's first open) writes its full text in
    // large pieces, unmerged, then merges them into one: the large pieces leave big segments that
    // every later save would otherwise merge into a little at a time. A failure leaves the
    // settings to the rollback (FTS5 reads its config again after one).
    if (fills_empty_index()) {
      if (auto bulk = set_notes_fts_bulk_write(db_, true); !bulk) return bulk;
      if (auto written = write_queued_notes(threads); !written) return written;
      if (auto merged = db_.exec("INSERT INTO notes_fts (notes_fts) VALUES ('optimize')"); !merged) {
        return merged;
      }
      if (auto reset = set_notes_fts_bulk_write(db_, false); !reset) return reset;
      forget_queue();
      return {};
    }
    auto written = write_queued_notes(threads);
    forget_queue();
    return written;
  }

  // Rows of notes and folders the walk did not meet, outside the folders it could not read.
  std::expected<void, base::Failure> remove_stale() {
    for (const StoredNote& note : stored_notes_.all()) {
      if (note.seen || path_is_under_any(note.path, kept_folders_)) continue;
      if (auto done = delete_note_rows(db_, std::string(note.id), note.rowid); !done) return done;
      ++counts_.stale;
      counts_.changed = true;
      if (counts_.named) counts_.named->removed.emplace_back(note.path);
      touch(std::string(note.id));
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

  // The walk queued many notes for an index that holds none: a channel's first open.
  bool fills_empty_index() const { return jobs_.size() >= kManyNotes && stored_notes_.all().empty(); }

  const RebuildCounts& counts() const { return counts_; }
  void name_into(vaults::RebuiltNotes* notes) { counts_.named = notes; }

 private:
  // The queue is not needed once written; the steps after it run without it.
  void forget_queue() {
    std::vector<NoteJob>().swap(jobs_);
    std::vector<Event>().swap(events_);
  }

  // The queued notes in walk order, with the Warn lines in their places.
  std::expected<void, base::Failure> write_queued_notes(unsigned threads) {
    if (jobs_.size() < 2) threads = 0;
    std::optional<ParsePool> pool;
    if (threads > 0) {
      if (auto read = read_stored_hashes(); !read) return read;
      pool.emplace(jobs_, channel_,
                   static_cast<unsigned>(std::min<std::size_t>(threads, jobs_.size())));
    }
    for (Event& event : events_) {
      if (event.job == kNoJob) {
        index_log(LogLevel::Warn, event.warning);
        continue;
      }
      NoteJob& job = jobs_[event.job];
      auto prepared =
          pool ? pool->take(event.job) : prepare_note_file(channel_, channel_ / job.relative);
      if (auto done = write_one(std::move(prepared), job); !done) return done;
    }
    return {};
  }

  std::expected<void, base::Failure> visit(const PendingFolder& folder, const ListedChannelEntry& entry,
                                           std::vector<PendingFolder>& inside) {
    const std::string& name = entry.name;
    // Names the page could not address again (not valid text, or holding "\") stay out of the
    // index with everything below them.
    if (!ChannelFoldersListing::entered(name)) return {};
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
      inside.push_back({folder.path / name, std::move(relative), folder.depth + 1});
      return {};
    }
    if (entry.kind != platform::EntryKind::File) return {};
    if (!is_note_(relative)) {
      if (!is_note_.listed()) {
        if (StoredNote* stored = stored_notes_.find(relative)) stored->seen = true;
      }
      return {};
    }
    index_file(entry.mtime, relative);
    return {};
  }

  // Marks the note as seen and, when it must be written, queues it in walk order.
  void index_file(std::optional<std::int64_t> mtime, const std::string& relative) {
    StoredNote* stored = stored_notes_.find(relative);
    if (stored) stored->seen = true;
    if (!mtime) {
      warn("[index] rebuild: cannot stat " + core::isolate_text(relative) + ", keeping its row");
      return;
    }
    NoteJob job{relative, std::nullopt, false, std::nullopt};
    if (stored) {
      if (index_current_ && stored->mtime == *mtime) return;
      job.id = std::string(stored->id);
      job.check_unchanged = index_current_;
    }
    events_.push_back({{}, jobs_.size()});
    jobs_.push_back(std::move(job));
  }

  // A Warn line, written in its place among the notes' lines.
  void warn(std::string line) { events_.push_back({std::move(line), kNoJob}); }

  // The stored hash of each note that may take the unchanged shortcut, so its worker can leave
  // an unchanged note unparsed.
  std::expected<void, base::Failure> read_stored_hashes() {
    for (NoteJob& job : jobs_) {
      if (!job.check_unchanged || !job.id) continue;
      auto query = db_.prepare("SELECT sha256 FROM notes WHERE id = ?1");
      if (!query) return std::unexpected(query.error());
      query->bind(1, *job.id);
      auto row = query->step();
      if (!row) return std::unexpected(row.error());
      if (*row && query->column_type(0) == SQLITE_TEXT) job.stored_hash = query->column_text(0);
    }
    return {};
  }

  std::expected<void, base::Failure> write_one(std::expected<PreparedNote, PrepareFailure> prepared,
                                               NoteJob& job) {
    auto written = write_prepared_note(db_, std::move(prepared), std::move(job.id), timings_,
                                       job.check_unchanged);
    if (!written) return rebuild_read_failure(timings_, job.relative, written.error());
    if (!written->unchanged) {
      ++counts_.notes_written;
      counts_.changed = true;
      if (counts_.named) counts_.named->written.push_back(job.relative);
      touch(std::move(written->id));
    }
    return {};
  }

  void touch(std::string id) {
    if (counts_.touched_all) return;
    if (counts_.touched.size() >= kFewTouched) {
      counts_.touched.clear();
      counts_.touched_all = true;
      return;
    }
    counts_.touched.push_back(std::move(id));
  }

  struct Event {
    std::string warning;  // a Warn line, or
    std::size_t job;      // the note to write (kNoJob for a line)
  };
  static constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);
  static constexpr std::size_t kManyNotes = 256;
  // Past this many written or removed notes every link is revisited: as cheap as revisiting by
  // note once many of them are touched.
  static constexpr std::size_t kFewTouched = 1024;

  base::Connection& db_;
  const fs::path& channel_;
  const NoteFileTest is_note_;
  bool index_current_;
  StoredNotes& stored_notes_;
  std::unordered_map<std::string, StoredFolder> stored_folders_;
  std::set<std::string, std::less<>> seen_folders_;
  std::vector<std::string> kept_folders_;
  std::vector<NoteJob> jobs_;
  std::vector<Event> events_;
  RebuildCounts counts_;
  IndexTimings timings_;
};

}  // namespace

namespace {

// A rebuild that wrote much leaves a write-ahead log as large as its writes. It is copied into the
// index and cut to nothing now, without waiting: when another connection reads, the checkpoint
// gives up and the next write cuts the log back to the connection's size limit instead.
void cut_back_the_log(base::Connection& db) {
  if (!db.exec("PRAGMA busy_timeout = 0")) return;
  (void)db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  (void)db.exec("PRAGMA busy_timeout = 5000");
}

}  // namespace

unsigned default_parse_threads() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  if (usable <= 0) usable = static_cast<int>(std::thread::hardware_concurrency());
  // The writing thread keeps one core; past eight workers the writer is the bottleneck.
  return static_cast<unsigned>(std::clamp(usable - 1, 1, 8));
}

std::expected<void, base::Failure> rebuild(IndexDb& index, const fs::path& folder) {
  return rebuild(index, folder, RebuildOptions{});
}

std::expected<void, base::Failure> rebuild(IndexDb& index, const fs::path& folder,
                                           const RebuildOptions& options) {
  auto start = Clock::now();
  base::Connection& db = index.connection;
  // The folders are listed on the parse threads while the stored rows are read.
  std::optional<ChannelFoldersListing> listing(std::in_place, folder, options.parse_threads);

  auto transaction = base::Transaction::begin(db);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto remade = ensure_notes_fts_prefixes(db); !remade) return std::unexpected(remade.error());
  auto version = index_user_version(db);
  if (!version) return std::unexpected(version.error());
  StoredNotes notes;
  if (auto read = notes.read(db); !read) return read;
  auto folders = read_stored_folders(db);
  if (!folders) return std::unexpected(folders.error());

  RebuildPass pass(db, folder, *version >= kIndexUserVersion, notes,
                   std::move(*folders));
  // Named apart and handed over only once committed: a failed rebuild changed nothing.
  vaults::RebuiltNotes named;
  if (options.notes) pass.name_into(&named);
  if (auto walked = pass.walk(*listing); !walked) return walked;
  // Every entry of every folder, held no longer than the walk.
  listing.reset();
  // A first open writes its links and tags without their indexes and makes them once at the end.
  const bool filling = pass.fills_empty_index();
  if (filling) {
    if (auto dropped = drop_link_and_tag_indexes(db); !dropped) return dropped;
  }
  if (auto written = pass.write_notes(options.parse_threads); !written) return written;
  if (auto removed = pass.remove_stale(); !removed) return removed;
  const RebuildCounts& counts = pass.counts();
  // The connection's link key tables are made by the first save that needs them, not here: a
  // reopen with nothing changed reads no note. On a current index the stored links were right for
  // the notes as they were, so only the links the written and removed notes can move are
  // revisited; an index made under older rules has every link revisited.
  if (counts.changed) {
    const bool by_note = *version >= kIndexUserVersion && !counts.touched_all;
    auto done = by_note ? reresolve_links_once(db, counts.touched) : reresolve_links(db, std::nullopt);
    if (!done) return done;
  }
  if (filling) {
    if (auto remade = remake_link_and_tag_indexes(db); !remade) return remade;
  }
  if (auto committed = transaction->commit(); !committed) return committed;
  if (options.notes) *options.notes = std::move(named);

  if (*version < kIndexUserVersion) {
    if (auto set = set_index_user_version(db); !set) return set;
  }
  if (counts.changed) cut_back_the_log(db);

  index_log(LogLevel::Info, "[index] rebuild: " + std::to_string(counts.notes_written) + " notes, " +
                                std::to_string(counts.folder_writes) + " folder writes, " +
                                std::to_string(counts.stale) + " stale" +
                                (counts.folders_removed ? " (folders)" : "") + ", " +
                                std::to_string(base::whole_ms(Clock::now() - start)) + " ms");
  index.rebuilt = true;
  return {};
}

}  // namespace tavlen::index

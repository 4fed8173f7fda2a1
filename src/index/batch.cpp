/*
 * Turns lists of file paths into changes to the index's rows, one SQL transaction per call.
 * Indexing sends the paths through index_pass, which looks up the stored id, upserts the note,
 * writes its ancestor folders and gathers the ids of changed notes; removal sends each path
 * through remove_one under a savepoint and gathers the deleted ids. Both hand those ids to
 * reresolve_links once, after the last path and before the commit. An unexpected result ends the
 * whole batch, while a PathFailure in the result concerns one path and lets the rest go on.
 */
#include "index/batch.h"

#include <chrono>
#include <cstdio>
#include <unordered_set>

#include "base/clock.h"
#include "base/md_extension.h"
#include "index/index_log.h"
#include "index/note_files.h"
#include "index/reresolve.h"
#include "index/upsert.h"
#include "vaults/channel_paths.h"

namespace tavlen::index {

namespace {

using Clock = std::chrono::steady_clock;

// The most full-text held back at once by a pass in one go.
constexpr std::size_t kHeldTextBytes = std::size_t{16} << 20;

// "a/b/c" gives "a/b". A name without a slash gives nothing, so a top-level folder is written with
// no parent.
std::optional<std::string> parent_of(const std::string& relative) {
  std::size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return relative.substr(0, slash);
}

// Folder rows for every ancestor folder of a note's relative path, each written once per batch.
std::expected<void, base::Failure> write_ancestor_folders(base::Connection& db, const std::string& note,
                                                        std::unordered_set<std::string>& written) {
  // Each slash ends one ancestor, so parents come before their children: "a/b/n.md" yields "a",
  // then "a/b". A note in the channel's root has no slash and writes no folder.
  for (std::size_t slash = note.find('/'); slash != std::string::npos;
       slash = note.find('/', slash + 1)) {
    std::string folder = note.substr(0, slash);
    if (!written.insert(folder).second) continue;
    std::size_t last = folder.rfind('/');
    std::string name = last == std::string::npos ? folder : folder.substr(last + 1);
    if (auto done = write_folder_row(db, folder, name); !done) return done;
  }
  return {};
}

std::string two_decimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Both keys are needed to delete a note: the full-text row is found by rowid, the tags, links and
// notes rows by id.
struct IdRow {
  std::string id;
  std::int64_t rowid;
};

// Appends to `out` without clearing it, so remove_one can add the notes under a folder to the note
// found at the path itself. The query must select the id first and the rowid second.
std::expected<void, base::Failure> read_id_rows(base::Query& query, std::vector<IdRow>& out) {
  for (;;) {
    auto row = query.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    auto id = query.text(0);
    if (!id) return std::unexpected(id.error());
    auto rowid = query.integer(1);
    if (!rowid) return std::unexpected(rowid.error());
    out.push_back({std::move(*id), *rowid});
  }
}

// Removes one path's notes and folders; fills `removed` with the ids it deleted.
std::expected<void, base::Failure> remove_one(base::Connection& db, const std::string& relative,
                                            std::vector<std::string>& removed) {
  // The rows are collected before anything is deleted, and each SELECT's block ends first, so no
  // statement is still reading notes while its rows are removed.
  std::vector<IdRow> rows;
  {
    auto query = db.prepare("SELECT id, rowid FROM notes WHERE path = ?1");
    if (!query) return std::unexpected(query.error());
    query->bind(1, relative);
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (*row) {
      auto id = query->text(0);
      if (!id) return std::unexpected(id.error());
      auto rowid = query->integer(1);
      if (!rowid) return std::unexpected(rowid.error());
      rows.push_back({std::move(*id), *rowid});
    }
  }
  // The trailing slash keeps siblings out: removing "a/b" must not touch "a/bc/n.md".
  std::string prefix = relative + "/";
  {
    // Every path under the prefix sorts from the prefix up to the prefix with its "/" turned into
    // the next byte, "0": the range lets SQLite read the path's index instead of every note; the
    // prefix test alone decides which rows are under it.
    std::string past_prefix = relative + "0";
    // For "work" the range runs from "work/" up to "work0", so "work/n.md" is inside and
    // "work-old/n.md", whose "-" sorts before "/", is not. kUnderPrefix reads ?1, so the prefix
    // has to stay the first parameter.
    auto query = db.prepare(std::string("SELECT id, rowid FROM notes WHERE path >= ?1 AND path < ?2 AND ") +
                            kUnderPrefix);
    if (!query) return std::unexpected(query.error());
    query->bind(1, prefix).bind(2, past_prefix);
    if (auto read = read_id_rows(*query, rows); !read) return read;
  }
  for (const IdRow& row : rows) {
    if (auto done = delete_note_rows(db, row.id, row.rowid); !done) return done;
    removed.push_back(row.id);
  }
  // The folder itself is matched by id, which write_folder_row sets to the relative path, and the
  // folders below it by prefix. Here the prefix is ?2, so kUnderPrefix, written for ?1, does not
  // fit.
  auto folders =
      db.prepare("DELETE FROM folders WHERE id = ?1 OR substr(path, 1, length(?2)) = ?2");
  if (!folders) return std::unexpected(folders.error());
  return folders->bind(1, relative).bind(2, prefix).run();
}

enum class PassMode { in_one_go, savepoint_per_path };
// half_written is an answer, not an error: it asks index_notes to undo the pass and start again.
// It can only come from a pass in one go, since with savepoints nothing is held back and each
// failed path is rolled back on the spot.
enum class PassEnd { done, half_written };

// Indexes every path of the list. A busy database fails the pass; any other failure is the path's
// own. With a savepoint per path, a failed path's rows are undone and the pass goes on. In one go,
// a path that failed before it changed a row is recorded and the pass goes on, and one that failed
// after changing rows ends the pass as half written, for the caller to undo.
std::expected<PassEnd, base::Failure> index_pass(base::Connection& db,
                                                 const std::filesystem::path& channel,
                                                 const std::vector<std::filesystem::path>& paths,
                                                 PassMode mode, IndexTimings& timings,
                                                 IndexBatchOutcome& outcome,
                                                 std::vector<std::string>& touched) {
  // Belongs to one pass, so a second pass starts with an empty set and writes again the folder
  // rows that went with the undone transaction.
  std::unordered_set<std::string> folders_written;
  // In one go the full-text rows and links are held back and written together (see HeldRows),
  // every 16 MiB of text and at the end; a failure among them leaves the pass half written.
  HeldRows held;
  // True means written or nothing to write, false means the pass is half written, and an error
  // ends the batch. A failure here is not recorded against a path, because the held rows can
  // belong to several notes.
  auto write_held = [&]() -> std::expected<bool, base::Failure> {
    if (held.empty()) return true;
    auto written = held.write(db);
    if (written) return true;
    if (written.error().busy() || !db.in_transaction()) return std::unexpected(written.error());
    return false;
  };
  const NoteFileTest is_note = note_file_test(channel);
  for (const std::filesystem::path& path : paths) {
    // A file without the extension counts only if the channel's note test accepts its relative
    // path; with md_only the path is not even worked out. If path_in_channel fails for such a file
    // it is skipped silently, while the same failure for an .md file is recorded below.
    if (!base::has_md_extension(path.native())) {
      if (is_note.md_only()) continue;
      auto added = vaults::path_in_channel(path, channel);
      if (!added || !is_note(*added)) continue;
    }
    auto relative = vaults::path_in_channel(path, channel);
    if (!relative) {
      outcome.failed.push_back({path, relative.error()});
      continue;
    }
    std::optional<base::Savepoint> savepoint;
    if (mode == PassMode::savepoint_per_path) {
      auto begun = base::Savepoint::begin(db, "index_path");
      if (!begun) return std::unexpected(begun.error());
      savepoint.emplace(std::move(*begun));
    }
    // SQLite's running count of rows changed on this connection. Comparing it after a failure
    // shows whether this path had already changed a row, which decides between going on and giving
    // up the pass.
    const std::int64_t changes_before = sqlite3_total_changes64(db.handle());
    // The three steps share one result, so a failure in any of them goes through the same handling
    // below. The ancestor folders are written for an unchanged note too.
    std::expected<UpsertOutcome, base::Failure> written = [&] {
      auto id = note_id_for_path(db, *relative);
      if (!id) return std::expected<UpsertOutcome, base::Failure>(std::unexpected(id.error()));
      // Only the pass in one go passes `held`. With savepoints the full-text rows and links must
      // be written at once, inside the path's savepoint, or its rollback would not cover them.
      auto upserted = mode == PassMode::in_one_go
                          ? upsert_note_file(db, channel, path, *id, timings, true, held)
                          : upsert_note_file(db, channel, path, *id, timings, true);
      if (!upserted) return upserted;
      if (auto folders = write_ancestor_folders(db, *relative, folders_written); !folders) {
        return std::expected<UpsertOutcome, base::Failure>(std::unexpected(folders.error()));
      }
      return upserted;
    }();
    if (!written) {
      // SQLite itself undid the whole transaction (a full disk, say): the batch failed as a whole.
      if (written.error().busy() || !db.in_transaction()) {
        return std::unexpected(std::move(written.error()));
      }
      // Reached only while the transaction is still open, which the check above ensures: a
      // savepoint cannot be rolled back once its transaction is gone.
      if (savepoint) {
        if (auto undone = savepoint->rollback(); !undone) return std::unexpected(undone.error());
      } else if (sqlite3_total_changes64(db.handle()) != changes_before) {
        return PassEnd::half_written;
      }
      outcome.failed.push_back({path, std::move(written.error().text)});
      continue;
    }
    if (savepoint) {
      if (auto released = savepoint->release(); !released) return std::unexpected(released.error());
    }
    // An unchanged note stays out of `touched`, so a batch in which nothing changed skips the link
    // work altogether.
    if (written->unchanged) {
      outcome.unchanged.push_back(path);
    } else {
      touched.push_back(std::move(written->id));
    }
    // Checked after each note, so the held text can pass 16,777,216 bytes by as much as the last
    // note added.
    if (held.text_bytes() >= kHeldTextBytes) {
      auto flushed = write_held();
      if (!flushed) return std::unexpected(flushed.error());
      if (!*flushed) return PassEnd::half_written;
    }
  }
  // Writes what is left below the limit. Without it the last notes would be committed without
  // their full-text rows and links.
  auto flushed = write_held();
  if (!flushed) return std::unexpected(flushed.error());
  return *flushed ? PassEnd::done : PassEnd::half_written;
}

}  // namespace

// The relative path serves as both id and path, so a conflict on id means the same folder, and
// only its parent and name need refreshing. The existing row is updated in place, not replaced.
std::expected<void, base::Failure> write_folder_row(base::Connection& db,
                                                    const std::string& relative,
                                                    const std::string& name) {
  auto query = db.prepare(
      "INSERT INTO folders (id, parent_id, name, path) VALUES (?1, ?2, ?3, ?1)\n"
      "             ON CONFLICT(id) DO UPDATE SET parent_id=excluded.parent_id, "
      "name=excluded.name");
  if (!query) return std::unexpected(query.error());
  return query->bind(1, relative).bind(2, parent_of(relative)).bind(3, name).run();
}

std::expected<IndexBatchOutcome, base::Failure> index_notes(
    base::Connection& db, const std::filesystem::path& channel,
    const std::vector<std::filesystem::path>& paths) {
  IndexBatchOutcome outcome;
  if (paths.empty()) return outcome;
  auto start = Clock::now();
  IndexTimings timings;

  auto begun = base::Transaction::begin(db);
  if (!begun) return std::unexpected(begun.error());
  // Held in an optional so that the first transaction can be ended before the second begins;
  // SQLite does not allow a BEGIN inside an open transaction.
  std::optional<base::Transaction> transaction(std::move(*begun));

  // The whole list in one go first; a path that fails after writing rows undoes the pass, and the
  // list is done again with a savepoint per path. The pass is the transaction's first work, so
  // the transaction itself is what undoes it: a savepoint around it would make SQLite copy every
  // page the pass changes to a journal of its own first.
  std::vector<std::string> touched;
  auto pass = index_pass(db, channel, paths, PassMode::in_one_go, timings, outcome, touched);
  if (!pass) return std::unexpected(pass.error());
  if (*pass == PassEnd::half_written) {
    transaction.reset();
    // Resetting the optional returns no result, so the connection itself is asked whether the
    // rollback took effect.
    if (db.in_transaction()) return std::unexpected(base::Failure("the index batch could not be undone"));
    auto again = base::Transaction::begin(db);
    if (!again) return std::unexpected(again.error());
    transaction.emplace(std::move(*again));
    // The failures, unchanged paths and ids of the undone pass must go, or the second pass would
    // list them twice. `start` and `timings` are kept, so the reported time covers both passes.
    outcome = {};
    touched.clear();
    pass = index_pass(db, channel, paths, PassMode::savepoint_per_path, timings, outcome, touched);
    // Only the error needs testing: a pass with savepoints does not end half written.
    if (!pass) return std::unexpected(pass.error());
  }

  // Runs once every note of the batch has its rows, and inside the transaction, so that the notes
  // and their links are committed together or not at all.
  if (!touched.empty()) {
    auto links_start = Clock::now();
    if (auto done = reresolve_links(db, touched); !done) return std::unexpected(done.error());
    timings.links = Clock::now() - links_start;
  }
  auto commit_start = Clock::now();
  if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  timings.commit = Clock::now() - commit_start;

  // Counts every path passed in, including skipped and failed ones. With 500 paths in 1234 ms the
  // line reports 2.47 ms/file.
  std::size_t n = paths.size();
  auto elapsed = [&] { return base::whole_ms(Clock::now() - start); };
  if (n >= 50 && index_log_enabled(LogLevel::Info)) {
    std::uint64_t ms = elapsed();
    index_log(LogLevel::Info, "[index] index_notes: " + std::to_string(n) + " files in " +
                                  std::to_string(ms) + " ms (" +
                                  two_decimals(static_cast<double>(ms) / static_cast<double>(n)) +
                                  " ms/file)");
  }
  if (std::uint64_t ms = elapsed(); ms >= 2000 && index_log_enabled(LogLevel::Warn)) {
    std::uint64_t read_parse = base::whole_ms(timings.read_parse);
    std::uint64_t sql = base::whole_ms(timings.sql);
    std::uint64_t links = base::whole_ms(timings.links);
    std::uint64_t commit = base::whole_ms(timings.commit);
    std::uint64_t phases = read_parse + sql + links + commit;
    // The time outside the four measured phases: 2300 ms with phases adding up to 2200 leaves 100.
    // The test keeps the unsigned subtraction from wrapping round when the phases add up to more
    // than the total.
    std::uint64_t other = ms > phases ? ms - phases : 0;
    index_log(LogLevel::Warn,
              "[index] slow index_notes: " + std::to_string(n) + " files in " +
                  std::to_string(ms) + " ms \xE2\x80\x94 read+parse " +
                  std::to_string(read_parse) + " ms, sql " + std::to_string(sql) + " ms, links " +
                  std::to_string(links) + " ms, commit " + std::to_string(commit) +
                  " ms, other " + std::to_string(other) + " ms; slowest file " +
                  std::to_string(base::whole_ms(timings.slowest)) + " ms (" + timings.slowest_path +
                  ")");
  }
  if (n >= 50 && !outcome.unchanged.empty() && index_log_enabled(LogLevel::Info)) {
    index_log(LogLevel::Info, "[index] index_notes: " + std::to_string(outcome.unchanged.size()) +
                                  " of " + std::to_string(n) + " files unchanged");
  }
  return outcome;
}

// Success does not prove that a row was written: a path skipped as no note, or a note that was
// unchanged, also ends here without a message.
std::expected<void, std::string> index_created_note(base::Connection& db,
                                                    const std::filesystem::path& channel,
                                                    const std::filesystem::path& path) {
  auto outcome = index_notes(db, channel, {path});
  if (!outcome) return std::unexpected(outcome.error());
  if (!outcome->failed.empty()) return std::unexpected(outcome->failed.front().message);
  return {};
}

// There is no extension test, because a path may name a folder. A path given twice is harmless:
// the second time no rows are left to match.
std::expected<std::vector<PathFailure>, base::Failure> remove_indexed_paths(
    base::Connection& db, const std::filesystem::path& channel,
    const std::vector<std::filesystem::path>& paths) {
  std::vector<PathFailure> failures;
  if (paths.empty()) return failures;
  auto transaction = base::Transaction::begin(db);
  if (!transaction) return std::unexpected(transaction.error());

  std::vector<std::string> removed;
  for (const std::filesystem::path& path : paths) {
    auto relative = vaults::path_in_channel(path, channel);
    if (!relative) {
      failures.push_back({path, relative.error()});
      continue;
    }
    // The channel root names no row of its own; its "prefix" would be "/" and match nothing.
    if (relative->empty()) continue;
    // remove_one runs several deletes, so a failure halfway has to be undone for this path alone,
    // keeping what earlier paths removed.
    auto savepoint = base::Savepoint::begin(db, "remove_path");
    if (!savepoint) return std::unexpected(savepoint.error());
    // Joined to `removed` only after the savepoint is released, so the ids of a path that was
    // rolled back never reach reresolve_links.
    std::vector<std::string> ids;
    if (auto done = remove_one(db, *relative, ids); !done) {
      if (done.error().busy()) return std::unexpected(std::move(done.error()));
      if (auto undone = savepoint->rollback(); !undone) return std::unexpected(undone.error());
      failures.push_back({path, std::move(done.error().text)});
      continue;
    }
    if (auto released = savepoint->release(); !released) {
      return std::unexpected(released.error());
    }
    removed.insert(removed.end(), ids.begin(), ids.end());
  }
  // delete_note_rows deletes the links going out of a note, not those other notes hold to it;
  // those are left for this step.
  if (!removed.empty()) {
    if (auto done = reresolve_links(db, removed); !done) return std::unexpected(done.error());
  }
  if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  return failures;
}

// Succeeds as well when the index holds nothing at the path.
std::expected<void, std::string> forget_indexed_path(base::Connection& db,
                                                     const std::filesystem::path& channel,
                                                     const std::filesystem::path& path) {
  auto failures = remove_indexed_paths(db, channel, {path});
  if (!failures) return std::unexpected(failures.error());
  if (!failures->empty()) return std::unexpected(failures->front().message);
  return {};
}

// No matching row is a success holding an empty optional, kept apart from a failed query.
// index_pass hands the answer to upsert_note_file, so a known path arrives there with its stored
// id.
std::expected<std::optional<std::string>, base::Failure> note_id_for_path(
    base::Connection& db, const std::string& relative) {
  auto query = db.prepare("SELECT id FROM notes WHERE path = ?1");
  if (!query) return std::unexpected(query.error());
  query->bind(1, relative);
  auto row = query->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  auto id = query->text(0);
  if (!id) return std::unexpected(id.error());
  return std::optional<std::string>(std::move(*id));
}

// The caller must read the rowid beforehand, since it cannot be looked up once the notes row is
// gone. A failure leaves the earlier deletes in place, so the caller also has to undo them.
std::expected<void, base::Failure> delete_note_rows(base::Connection& db, const std::string& id,
                                                    std::int64_t rowid) {
  {
    auto query = db.prepare("DELETE FROM notes_fts WHERE rowid = ?1");
    if (!query) return std::unexpected(query.error());
    if (auto done = query->bind(1, rowid).run(); !done) return done;
  }
  for (const char* sql : {"DELETE FROM note_tags WHERE note_id = ?1",
                          "DELETE FROM links WHERE src_note_id = ?1",
                          "DELETE FROM notes WHERE id = ?1"}) {
    auto query = db.prepare(sql);
    if (!query) return std::unexpected(query.error());
    if (auto done = query->bind(1, id).run(); !done) return done;
  }
  return {};
}

// The query sets no order, so callers must not count on parents coming before their children.
std::expected<std::vector<std::string>, std::string> list_indexed_folders(base::Connection& db) {
  std::vector<std::string> folders;
  auto query = db.prepare("SELECT path FROM folders");
  if (!query) return std::unexpected(query.error());
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    if (query->column_type(0) == SQLITE_TEXT) folders.push_back(query->column_text(0));
  }
  return folders;
}

}  // namespace tavlen::index

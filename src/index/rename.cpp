/*
 * Rewrites the stored paths of one moved note or folder inside a single transaction. Both absolute
 * paths are first made relative to the channel; the old one is then tried as a note and as a
 * folder, without asking the disk which it was. Note rows change in place, so their ids stay,
 * while folder rows are read, deleted and written anew. Links are resolved last, once every row
 * has its new path, and the commit follows.
 */
#include "index/rename.h"

#include <sys/stat.h>

#include <vector>

#include "core/log_pseudonym.h"
#include "index/batch.h"
#include "index/index_log.h"
#include "index/reresolve.h"
#include "index/upsert.h"
#include "vaults/channel_paths.h"

namespace tavlen::index {

namespace {

// Gives the text after the last slash, so "a/b" yields "b"; a path without a slash is returned
// whole.
std::string last_name(const std::string& relative) {
  std::size_t slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// Moves the folder row at `from` and every folder row under it to `to`, keeping each one's
// place below the moved folder.
std::expected<void, std::string> move_folder_rows(base::Connection& db, const std::string& from,
                                                  const std::string& to) {
  struct Row {
    std::string path;
    std::string name;
  };
  std::vector<Row> rows;
  {
    // The folder itself is matched by id and those below it by path. Comparing with substr takes
    // the prefix literally, so a `%` or `_` in a folder name is no wildcard as it would be in
    // LIKE.
    auto query = db.prepare(
        "SELECT path, name FROM folders WHERE id = ?2 OR substr(path, 1, length(?1)) = ?1");
    if (!query) return std::unexpected(query.error());
    query->bind(1, from + "/").bind(2, from);
    for (;;) {
      auto row = query->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto path = query->text(0);
      if (!path) return std::unexpected(path.error());
      rows.push_back({std::move(*path), query->column_text(1)});
    }
  }
  if (rows.empty()) return {};
  // The old rows must be in memory by now, since the new ones are built from them.
  auto remove =
      db.prepare("DELETE FROM folders WHERE id = ?2 OR substr(path, 1, length(?1)) = ?1");
  if (!remove) return std::unexpected(remove.error());
  if (auto done = remove->bind(1, from + "/").bind(2, from).run(); !done) return done;
  for (const Row& row : rows) {
    // The cut keeps the slash: moving "a/b" to "x" turns "a/b/c" into "x" + "/c". Only the moved
    // folder itself takes a new name.
    std::string moved = row.path == from ? to : to + row.path.substr(from.size());
    std::string name = row.path == from ? last_name(to) : row.name;
    if (auto done = write_folder_row(db, moved, name); !done) return done;
  }
  return {};
}

// Follows symbolic links, so a link to a regular file counts; a failing stat answers false.
bool names_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::expected<void, std::string> rename_indexed_path(base::Connection& db,
                                                     const std::filesystem::path& channel,
                                                     const std::filesystem::path& from,
                                                     const std::filesystem::path& to) {
  auto old_path = vaults::path_in_channel(from, channel);
  if (!old_path) return std::unexpected(old_path.error());
  auto new_path = vaults::path_in_channel(to, channel);
  if (!new_path) return std::unexpected(new_path.error());

  auto transaction = base::Transaction::begin(db);
  if (!transaction) return std::unexpected(transaction.error());

  auto id = note_id_for_path(db, *old_path);
  if (!id) return std::unexpected(id.error());
  if (*id) {
    // Clearing the hash and time makes the row look out of date. This is done before the
    // savepoint, so it outlasts a failed re-read.
    auto move = db.prepare("UPDATE notes SET path = ?1, sha256 = NULL, mtime = 0 WHERE id = ?2");
    if (!move) return std::unexpected(move.error());
    if (auto done = move->bind(1, *new_path).bind(2, **id).run(); !done) {
      return std::unexpected(done.error());
    }
    if (names_regular_file(to)) {
      // Confines the re-read's writes: rolling back drops a half-done upsert but keeps the new
      // path set above.
      auto savepoint = base::Savepoint::begin(db, "rename_reread");
      if (!savepoint) return std::unexpected(savepoint.error());
      IndexTimings timings;
      auto reread = upsert_note_file(db, channel, to, **id, timings, false);
      if (reread) {
        if (auto released = savepoint->release(); !released) {
          return std::unexpected(released.error());
        }
      } else {
        // A failed re-read doesn't fail the rename, but a failed rollback does, as partial writes
        // might then be committed.
        if (auto undone = savepoint->rollback(); !undone) return std::unexpected(undone.error());
        index_log(LogLevel::Warn, std::string("[index] rename: could not ") +
                                      (timings.read_failure_kind ? "read" : "index") + " " +
                                      core::isolate_text(*new_path) + " again (" +
                                      reread.error().text + "); it is read on its next index");
      }
    }
  }

  // Notes under the old path taken as a folder: same hash and time, new place.
  {
    struct Row {
      std::string id;
      std::string path;
    };
    std::vector<Row> rows;
    // The slash keeps siblings out: "a/" matches "a/n.md" but not "ab/n.md".
    std::string prefix = *old_path + "/";
    {
      auto query = db.prepare(std::string("SELECT id, path FROM notes WHERE ") + kUnderPrefix);
      if (!query) return std::unexpected(query.error());
      query->bind(1, prefix);
      for (;;) {
        auto row = query->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto note = query->text(0);
        if (!note) return std::unexpected(note.error());
        auto path = query->text(1);
        if (!path) return std::unexpected(path.error());
        rows.push_back({std::move(*note), std::move(*path)});
      }
    }
    // Updates start only after the query is finished, so the scan never meets rows whose path it
    // is changing.
    for (const Row& row : rows) {
      auto move = db.prepare("UPDATE notes SET path = ?1 WHERE id = ?2");
      if (!move) return std::unexpected(move.error());
      std::string moved = *new_path + "/" + row.path.substr(prefix.size());
      if (auto done = move->bind(1, moved).bind(2, row.id).run(); !done) {
        return std::unexpected(done.error());
      }
    }
  }
  // With an empty new path, the folder row "a/c" would become "/c", so folder rows are left alone.
  if (!old_path->empty() && !new_path->empty()) {
    if (auto done = move_folder_rows(db, *old_path, *new_path); !done) {
      return std::unexpected(done.error());
    }
  }

  // Passing no touched set revisits every link, including those that named the old path from
  // elsewhere.
  if (auto done = reresolve_links(db, std::nullopt); !done) return std::unexpected(done.error());
  if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  return {};
}

}  // namespace tavlen::index

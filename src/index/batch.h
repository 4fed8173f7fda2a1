// Keeping the index in step with the files: re-indexing a list of files in one transaction,
// removing the rows of files and folders that are gone, their one-path forms, and the row
// operations the other index operations share. Paths in are absolute paths inside the channel;
// the index stores them relative, "/"-separated, compared byte for byte.
//
// A batch is one transaction ("BEGIN DEFERRED" ... "COMMIT", rolled back on any batch failure).
// A path that fails leaves none of its rows half written; the others are committed. `index_notes`
// writes its list in one go; only when a path failed after it had changed rows is that pass undone
// and the list done again with a savepoint per path. A busy or locked database (another connection writing)
// is never one path's failure: it fails the whole batch with the kind busy, rolled back, so that
// the caller can run the batch again. None of these functions takes a lock: the caller holds the
// channel's index lock around each call.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/sqlite.h"

namespace tavlen::index {

struct PathFailure {
  std::filesystem::path path;  // exactly as the caller passed it
  std::string message;

  friend bool operator==(const PathFailure&, const PathFailure&) = default;
};

struct IndexBatchOutcome {
  std::vector<PathFailure> failed;               // in input order
  std::vector<std::filesystem::path> unchanged;  // in input order
};

// Re-reads every `.md` path (extension compared ignoring case; others are skipped and appear in
// neither list), upserts a folder row for each ancestor folder of every note it indexes, and
// re-resolves the links the written notes touch. Logs the batch's size and time from 50 paths,
// and a warning when it took 2000 ms or more.
std::expected<IndexBatchOutcome, base::Failure> index_notes(
    base::Connection& db, const std::filesystem::path& channel,
    const std::vector<std::filesystem::path>& paths);

// index_notes of one path: the batch's message, else the path's failure message, else success.
std::expected<void, std::string> index_created_note(base::Connection& db,
                                                    const std::filesystem::path& channel,
                                                    const std::filesystem::path& path);

// For each path: removes the note at it, every note under it taken as a folder, its folder row
// and every folder row under it; then re-resolves the links the removed notes touched.
std::expected<std::vector<PathFailure>, base::Failure> remove_indexed_paths(
    base::Connection& db, const std::filesystem::path& channel,
    const std::vector<std::filesystem::path>& paths);

std::expected<void, std::string> forget_indexed_path(base::Connection& db,
                                                     const std::filesystem::path& channel,
                                                     const std::filesystem::path& path);

// The id of the note whose stored path equals `relative`, or nothing.
std::expected<std::optional<std::string>, base::Failure> note_id_for_path(
    base::Connection& db, const std::string& relative);

// Deletes the note's full-text, tag, outgoing link and notes rows (in the caller's transaction).
std::expected<void, base::Failure> delete_note_rows(base::Connection& db, const std::string& id,
                                                    std::int64_t rowid);

// Every stored folder path (rows with a NULL or non-text path left out).
std::expected<std::vector<std::string>, std::string> list_indexed_folders(base::Connection& db);

// Writes the folder's row for its relative path and its own name: id and path the relative path,
// the parent taken from it.
std::expected<void, base::Failure> write_folder_row(base::Connection& db,
                                                    const std::string& relative,
                                                    const std::string& name);

// The folder prefix test used by every "rows under a folder" statement.
inline constexpr const char* kUnderPrefix = "substr(path, 1, length(?1)) = ?1";

}  // namespace tavlen::index

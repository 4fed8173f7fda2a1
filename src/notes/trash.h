// The channel's own trash, `.context/trash/<stamp>/<relative path>`: moving a file there (never
// replacing: a taken name gets " (2)" ... " (999)" before its extension), writing a copy of a
// text there, and emptying it. Also the once-per-run sweep of temporary files that interrupted
// saves left behind (`sweep_leftover_temp_files`, the channel parts' sweep).
// Locks: the trash functions take only locks of their own: the sweep's set of swept channels and
// the record of the copies written this run (trash_copies.h), each held only for its look-up or
// insert, and the copies' naming lock, held only around a copy's rename into place (no write of
// bytes runs under it); the record's lock is taken under the naming lock, never the other way.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vaults/index_connection.h"

namespace tavlen::notes {

// "invalid trash stamp" unless not empty, no leading ".", and only A-Z a-z 0-9 _ -.
std::expected<void, std::string> check_trash_stamp(std::string_view stamp);

// Moves a file into the trash at the first free name (the trash path itself, else "stem (n)ext",
// n = 2..999), taking the next when another writer takes a name meanwhile; answers its relative
// trash path.
std::expected<std::string, std::string> trash_path(const std::filesystem::path& root,
                                                   std::string_view path, std::string_view stamp);

// Writes `content` at the trash path `path` would get, as trash_path names it: a temporary file
// renamed, never replacing, to the first free name, so copies written at the same time each get
// their own; the file at `path` is untouched. A path with no file name (empty, ".", ending in "/")
// is refused with "refusing to trash a directory" before anything is written.
// With `rewrite`, a name an earlier copy of `path` under `stamp` was answered in this run (the
// stamp's name or one of its " (n)" names) and still recorded (trash_copies.h), the copy is written
// there again, in place of what it held; any other name, another note's copy too, is refused with
// "not a trash copy of this note".
std::expected<std::string, std::string> write_copy_to_trash(
    const std::filesystem::path& root, std::string_view path, std::string_view stamp,
    std::string_view content, const std::optional<std::string>& rewrite = std::nullopt);

// write_copy_to_trash for `path` = "<folder name>/<path in that folder>", where the folder name is
// only a label: it is made one safe folder name (characters Windows refuses as "_", leading dots
// and trailing spaces and dots dropped) and is never taken for an ignored folder; the rest of the
// path keeps every check. A path whose first name is empty, "." or ".." gets write_copy_to_trash's.
// These copies are not recorded: none is written again in place.
std::expected<std::string, std::string> write_labelled_copy_to_trash(const std::filesystem::path& root,
                                                                     std::string_view path,
                                                                     std::string_view stamp,
                                                                     std::string_view content);

struct TrashEmptied {
  std::uint64_t files_removed = 0;
  std::uint64_t bytes_freed = 0;
};

// Counts, deletes and re-creates `.context/trash`; a missing trash is {0, 0} and creates nothing;
// a link is refused and nothing is deleted.
std::expected<TrashEmptied, std::string> empty_vault_trash(const std::filesystem::path& root);

// A test for other leftovers the sweep may delete: a file's folder (absolute) and its name.
using LeftoverTest = std::function<bool(const std::filesystem::path& folder, std::string_view name)>;

// Deletes, below `root`, temporary files of the atomic writer, and files `also` accepts, older than
// `age_limit_s` (links never followed; .git, node_modules, dist, build, target, vendor,
// __pycache__, venv never entered). Answers how many it deleted.
std::uint64_t sweep_channel_files(const std::filesystem::path& root, std::int64_t age_limit_s,
                                  const LeftoverTest& also = {});

// Removes, once per channel and program run, temporary files of interrupted saves (and the files
// `also` accepts: picture writes' leftovers) older than an hour.
vaults::SweepOutcome sweep_leftover_temp_files(const std::filesystem::path& folder,
                                               const LeftoverTest& also = {});

}  // namespace tavlen::notes

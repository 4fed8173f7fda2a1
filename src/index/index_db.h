// The per-channel index database `.context/index.sqlite`: opening with the connection settings
// (WAL, foreign keys on, busy timeout 5000 ms, synchronous NORMAL, a page cache of up to 16 MiB),
// the whole schema (index tables,
// full-text table with its index of one- to three-character prefixes, document-store tables, seed
// row and triggers), the one repair of an older
// replica table, and `user_version`.
//
// An IndexDb is owned by the channel's services behind the channel's index lock; every function
// here and in the rest of src/index/ expects its caller to hold that lock and takes none itself.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite.h"

namespace tavlen::index {

// The answer of a command whose channel has no open index connection.
inline constexpr std::string_view kIndexNotOpen = "the channel's index is not open";

struct IndexDb {
  base::Connection connection;
  // False when opened; set by the first successful rebuild of this channel and never set back.
  bool rebuilt = false;
};

// The value of `user_version` that marks every note row as written by the current rules.
inline constexpr int kIndexUserVersion = 4;

// Creates `<channel>/.context` (with parents), opens `index.sqlite` in it, applies the connection
// settings and the schema. Failures: "Couldn't create the folder {path}: {cause}", "Couldn't open
// the index at {path}: {sqlite}", or SQLite's text for a failed setting or schema step.
std::expected<IndexDb, std::string> open_index(const std::filesystem::path& channel_folder);

// A damaged index file that an open set aside: its new name beside the old one, what was wrong,
// and whether the editing history it held (the document store's tables) is missing from the new
// index. A log file (`-wal`, `-shm`) that was no plain file is set aside alone; the index keeps
// its history then.
struct SetAsideIndex {
  std::filesystem::path kept_as;
  std::string damage;
  bool history_lost = false;
};

struct OpenedIndex {
  IndexDb db;
  std::optional<SetAsideIndex> set_aside;
};

// `open_index` that gets past a damaged file: when SQLite finds the file damaged (CORRUPT or
// NOTADB) while opening it, or a folder, a link or a device stands at its name, the file is set
// aside (damaged_index.h) and a new, empty index opened in its place. A file, device, socket or
// pipe at `.context` itself is set aside the same way, as `.context.damaged-<ms>` beside it. Any
// other failure (busy, locked, full disk, no permission, I/O) moves nothing and answers as
// `open_index` does; so does damage whose file could not be set aside ("Couldn't open the index
// at {path}: {sqlite}").
std::expected<OpenedIndex, std::string> open_index_setting_aside_damage(
    const std::filesystem::path& channel_folder);

// The same after damage found once the index was open (`damage`: SQLite's text): the caller has
// closed every connection to the file. Sets the file aside and opens a new one.
std::expected<OpenedIndex, std::string> reopen_index_after_damage(
    const std::filesystem::path& channel_folder, const std::string& damage);

// Reads the whole file for damage: SQLite's quick check of every page and row, then FTS5's own
// check of `notes_fts` against its text. Damage, from either, fails with the kind damaged and
// the check's text; a busy file or another failure with its own kind. Every page is read: for a
// rebuild a person asked for, never on the way to a command.
std::expected<void, base::Failure> check_whole_index(base::Connection& db);

// Runs the schema batch (idempotent) and remakes a `yjs_disk_replica` of an older shape.
std::expected<void, std::string> ensure_index_schema(base::Connection& db);

// Remakes a `notes_fts` made without the prefix index (found by its definition in sqlite_master)
// with it, refilled from its own rows; true when it did. Runs inside the rebuild's transaction.
std::expected<bool, base::Failure> ensure_notes_fts_prefixes(base::Connection& db);

// How `notes_fts` writes (FTS5's options, kept in the table's config). With `bulk`, for the
// rebuild that fills an empty index with thousands of notes: a large in-memory buffer
// (`hashsize`), so fewer, larger segments, and no merging while it writes (`automerge` 0,
// `crisismerge` at FTS5's most), as that rebuild merges every segment into one at its end: merged
// as they came, the same full text was rewritten several times over. Without `bulk`, FTS5's
// defaults again (1 MiB, 4, 16), set before that rebuild commits. Past 8 MiB the buffer gains no
// time on 50,000 notes and the gathered data, held several times over in FTS5's own structures,
// set the host's peak memory.
inline constexpr std::int64_t kFtsDefaultHashSize = std::int64_t{1} << 20;
inline constexpr std::int64_t kFtsLargeWriteHashSize = std::int64_t{8} << 20;
std::expected<void, base::Failure> set_notes_fts_bulk_write(base::Connection& db, bool bulk);

// The indexes on `links` and `note_tags` that the rebuild filling an empty index with many notes
// drops before its writes and makes again after its links are resolved, inside its transaction:
// one sort of each index in place of a b-tree write at a random place for every link written,
// every link answered and every tag. The remake runs the schema's own statements (every piece
// made only when missing).
std::expected<void, base::Failure> drop_link_and_tag_indexes(base::Connection& db);
std::expected<void, base::Failure> remake_link_and_tag_indexes(base::Connection& db);

// PRAGMA user_version = 4.
std::expected<void, base::Failure> set_index_user_version(base::Connection& db);

// The stored user_version.
std::expected<int, base::Failure> index_user_version(base::Connection& db);

}  // namespace tavlen::index

#include "index/index_db.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/log.h"
#include "index/damaged_index.h"
#include "index/index_log.h"
#include "index/search_rank.h"
#include "index/search_snippet.h"
#include "platform/links.h"
#include "platform/paths.h"

namespace tavlen::index {

namespace {

// Every table, index, seed row and trigger, in the order the file's layout lists them. Each is
// created only when missing, so an older file keeps its data and gains what it lacks.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS notes (
  id TEXT PRIMARY KEY,
  path TEXT UNIQUE NOT NULL,
  title TEXT,
  mtime INTEGER,
  sha256 TEXT,
  frontmatter TEXT
);
CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5(
  title, body, tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2 3'
);
CREATE TABLE IF NOT EXISTS tags (
  id INTEGER PRIMARY KEY,
  name TEXT UNIQUE
);
CREATE TABLE IF NOT EXISTS note_tags (
  note_id TEXT,
  tag_id INTEGER,
  PRIMARY KEY (note_id, tag_id)
);
CREATE TABLE IF NOT EXISTS links (
  id INTEGER PRIMARY KEY,
  src_note_id TEXT NOT NULL,
  dst_note_id TEXT,
  dst_path_raw TEXT,
  link_text TEXT,
  position INTEGER
);
CREATE TABLE IF NOT EXISTS folders (
  id TEXT PRIMARY KEY,
  parent_id TEXT,
  name TEXT,
  path TEXT
);
CREATE INDEX IF NOT EXISTS idx_links_dst ON links(dst_note_id);
CREATE INDEX IF NOT EXISTS idx_links_src ON links(src_note_id);
CREATE INDEX IF NOT EXISTS idx_note_tags_note ON note_tags(note_id);
CREATE TABLE IF NOT EXISTS links_across (
  src_note_id TEXT NOT NULL,
  dst_vault_id TEXT NOT NULL,
  dst_note_id TEXT NOT NULL,
  link_text TEXT
);
CREATE INDEX IF NOT EXISTS idx_links_across_dst ON links_across(dst_vault_id, dst_note_id);
CREATE TABLE IF NOT EXISTS yjs_updates (
  id INTEGER PRIMARY KEY,
  doc_id TEXT,
  "update" BLOB,
  created_at INTEGER
);
CREATE TABLE IF NOT EXISTS yjs_snapshot (
  doc_id TEXT PRIMARY KEY,
  snapshot BLOB,
  state_vector BLOB,
  seq INTEGER
);
CREATE INDEX IF NOT EXISTS idx_yjs_updates_doc ON yjs_updates(doc_id);
CREATE TABLE IF NOT EXISTS yjs_disk_replica (
  doc_id TEXT PRIMARY KEY,
  state BLOB,
  pending_state BLOB,
  pending_hash TEXT,
  updated_at INTEGER
);
CREATE TABLE IF NOT EXISTS sync_marker (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  marker TEXT,
  gen INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO sync_marker (id, marker, gen) VALUES (1, NULL, 0);
CREATE TRIGGER IF NOT EXISTS sync_marker_on_update_insert AFTER INSERT ON yjs_updates
BEGIN UPDATE sync_marker SET marker = NULL, gen = gen + 1 WHERE id = 1; END;
CREATE TRIGGER IF NOT EXISTS sync_marker_on_update_delete AFTER DELETE ON yjs_updates
BEGIN UPDATE sync_marker SET marker = NULL, gen = gen + 1 WHERE id = 1; END;
CREATE TRIGGER IF NOT EXISTS sync_marker_on_snapshot_insert AFTER INSERT ON yjs_snapshot
BEGIN UPDATE sync_marker SET marker = NULL, gen = gen + 1 WHERE id = 1; END;
CREATE TRIGGER IF NOT EXISTS sync_marker_on_snapshot_update AFTER UPDATE ON yjs_snapshot
BEGIN UPDATE sync_marker SET marker = NULL, gen = gen + 1 WHERE id = 1; END;
CREATE TRIGGER IF NOT EXISTS sync_marker_on_snapshot_delete AFTER DELETE ON yjs_snapshot
BEGIN UPDATE sync_marker SET marker = NULL, gen = gen + 1 WHERE id = 1; END;
CREATE TABLE IF NOT EXISTS note_ui_state (
  doc_id TEXT PRIMARY KEY,
  state TEXT,
  updated_at INTEGER
);
CREATE TABLE IF NOT EXISTS note_former_paths (
  note_id TEXT NOT NULL,
  rel_path TEXT NOT NULL,
  PRIMARY KEY (note_id, rel_path)
);
)sql";

constexpr const char* kRemakeReplica = R"sql(
DROP TABLE yjs_disk_replica;
CREATE TABLE yjs_disk_replica (
  doc_id TEXT PRIMARY KEY,
  state BLOB,
  pending_state BLOB,
  pending_hash TEXT,
  updated_at INTEGER
);
)sql";

// A `notes_fts` made before the prefix index is remade with it: the new table is filled from the
// old one's own text, then takes its name (FTS5 renames its shadow tables with it).
constexpr const char* kRemakeNotesFts = R"sql(
CREATE VIRTUAL TABLE notes_fts_prefixed USING fts5(
  title, body, tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2 3'
);
INSERT INTO notes_fts_prefixed (rowid, title, body) SELECT rowid, title, body FROM notes_fts;
DROP TABLE notes_fts;
ALTER TABLE notes_fts_prefixed RENAME TO notes_fts;
)sql";

}  // namespace

std::expected<bool, base::Failure> ensure_notes_fts_prefixes(base::Connection& db) {
  std::string sql;
  {
    auto definition = db.prepare("SELECT sql FROM sqlite_master WHERE name = 'notes_fts'");
    if (!definition) return std::unexpected(definition.error());
    auto row = definition->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return false;
    sql = definition->column_text(0);
  }
  if (sql.find("prefix") != std::string::npos) return false;
  if (auto remade = db.exec(kRemakeNotesFts); !remade) return std::unexpected(remade.error());
  return true;
}

std::expected<void, base::Failure> set_notes_fts_bulk_write(base::Connection& db, bool bulk) {
  // FTS5 takes at most 1999 segments a level before it merges them anyway.
  const std::pair<const char*, std::int64_t> options[] = {
      {"hashsize", bulk ? kFtsLargeWriteHashSize : kFtsDefaultHashSize},
      {"automerge", bulk ? 0 : 4},
      {"crisismerge", bulk ? 1999 : 16}};
  for (const auto& [name, number] : options) {
    auto query = db.prepare("INSERT INTO notes_fts (notes_fts, rank) VALUES (?1, ?2)");
    if (!query) return std::unexpected(query.error());
    if (auto set = query->bind(1, std::string(name)).bind(2, number).run(); !set) return set;
  }
  return {};
}

std::expected<void, base::Failure> drop_link_and_tag_indexes(base::Connection& db) {
  return db.exec(
      "DROP INDEX IF EXISTS idx_links_dst; DROP INDEX IF EXISTS idx_links_src; "
      "DROP INDEX IF EXISTS idx_note_tags_note");
}

std::expected<void, base::Failure> remake_link_and_tag_indexes(base::Connection& db) {
  return db.exec(kSchema);
}

std::expected<void, base::Failure> check_whole_index(base::Connection& db) {
  {
    auto check = db.prepare("PRAGMA quick_check");
    if (!check) return std::unexpected(check.error());
    // One row "ok" for a whole file; otherwise a row for each problem found (up to 100).
    std::string found;
    for (int rows = 0;; ++rows) {
      auto row = check->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      std::string line = check->column_text(0);
      if (line == "ok" || rows >= 3) continue;
      if (!found.empty()) found += "; ";
      found += line;
    }
    if (!found.empty()) return std::unexpected(base::Failure(found, base::FailureKind::damaged));
  }
  auto fts = db.prepare("INSERT INTO notes_fts (notes_fts) VALUES ('integrity-check')");
  if (!fts) return std::unexpected(fts.error());
  return fts->run();
}

std::expected<void, std::string> ensure_index_schema(base::Connection& db) {
  if (auto made = db.exec(kSchema); !made) return made;

  struct Column {
    std::string name;
    bool not_null;
  };
  std::vector<Column> columns;
  {
    auto info = db.prepare("PRAGMA table_info(yjs_disk_replica)");
    if (!info) return std::unexpected(info.error());
    for (;;) {
      auto row = info->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      columns.push_back({info->column_text(1), info->column_int(3) != 0});
    }
  }
  static const char* const kCurrent[] = {"doc_id", "state", "pending_state", "pending_hash",
                                         "updated_at"};
  bool current = columns.size() == 5;
  for (std::size_t i = 0; current && i < 5; ++i) {
    if (columns[i].name != kCurrent[i]) current = false;
  }
  if (current && columns[1].not_null) current = false;
  if (current) return {};

  std::string names;
  for (const Column& column : columns) {
    if (!names.empty()) names += ", ";
    names += column.name;
  }
  index_log(LogLevel::Warn, "[index] yjs_disk_replica has an older shape (" + names +
                                "); remaking it, the bridge derives replicas again");
  return db.exec(kRemakeReplica);
}

namespace {

// `<channel>/.context`, the channel folder made absolute where it can be.
std::filesystem::path context_folder_of(const std::filesystem::path& channel_folder) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(channel_folder, error);
  if (error) folder = channel_folder;
  return folder / ".context";
}

// Step 1 of the open: `<channel>/.context` made with its parents; answers the index file's path.
std::expected<std::filesystem::path, std::string> index_file_in(
    const std::filesystem::path& channel_folder) {
  std::error_code error;
  const std::filesystem::path context = context_folder_of(channel_folder);
  std::filesystem::create_directories(context, error);
  if (error) {
    return std::unexpected(
        core::report_io_error(core::io_error_context("create the folder", context), error));
  }
  // create_directories reports success when a file of that name is in the way on some systems.
  if (!std::filesystem::is_directory(context, error)) {
    return std::unexpected(
        core::report_io_error(core::io_error_context("create the folder", context), ENOTDIR));
  }
  return context / "index.sqlite";
}

// A plain file, device, socket or pipe at `.context`, where the channel keeps its folder, is
// renamed beside it as `.context.damaged-<unix ms>`, kept, so that the folder can be made. A link
// stays: what it reaches is the open's to judge. When the entry cannot be moved, the open answers
// the failure to make the folder.
void set_aside_context_in_the_way(const std::filesystem::path& channel_folder) {
  const std::filesystem::path context = context_folder_of(channel_folder);
  auto kind = platform::entry_kind(context, false);
  if (!kind || (*kind != platform::EntryKind::File && *kind != platform::EntryKind::Other)) return;
  auto kept = set_aside_entry(context);
  if (!kept) {
    index_log(LogLevel::Error, "[index] " + core::isolate_text(context.string()) +
                                   " is not a folder and could not be set aside: " + kept.error());
    return;
  }
  index_log(LogLevel::Warn, "[index] " + core::isolate_text(context.string()) +
                                " was not a folder; kept it as " +
                                core::isolate_text(kept->filename().string()) +
                                " and made the folder again");
}

// A failed open: the text it answers, and SQLite's text alone when the failure was damage.
struct OpenFailure {
  std::string text;
  std::optional<std::string> damage;
};

OpenFailure open_failure(const base::Failure& failure, std::string text) {
  OpenFailure out{std::move(text), std::nullopt};
  if (failure.damaged()) out.damage = failure.text;
  return out;
}

// The first row of every table of the file, which reads each table's root page: a page that
// damage wiped is found here, while the open can still set the file aside, and not by a later
// command. A few page reads whatever the channel's size.
std::expected<void, base::Failure> probe_tables(base::Connection& db) {
  std::vector<std::string> tables;
  {
    auto listed = db.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%'");
    if (!listed) return std::unexpected(listed.error());
    for (;;) {
      auto row = listed->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      tables.push_back(listed->column_text(0));
    }
  }
  for (const std::string& table : tables) {
    std::string quoted;
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    const std::string sql = "SELECT 1 FROM \"" + quoted + "\" LIMIT 1";
    if (auto read = db.exec(sql.c_str()); !read) return read;
  }
  return {};
}

// Steps 2 to 5 of the open on `file`. `links` says whether a link at the name may be followed.
std::expected<IndexDb, OpenFailure> open_index_file(const std::filesystem::path& file,
                                                    base::LinkRule links) {
  // SQLite refuses a link anywhere in a name it must not follow; the channel's folder may be
  // reached through one, so the folder part is opened as its canonical path.
  std::filesystem::path opened = file;
  if (links == base::LinkRule::refuse) {
    if (auto folder = platform::canonical_path(file.parent_path())) {
      opened = *folder / file.filename();
    }
  }
  auto connection = base::Connection::open(opened.string(), links);
  if (!connection) {
    return std::unexpected(open_failure(connection.error(), "Couldn't open the index at " +
                                                                file.string() + ": " +
                                                                connection.error().text));
  }
  // A file this process may not write is opened read-only, and its first read would make the
  // log beside it with the file's own read-only mode, which then failed the first open after the
  // file was made writable again. Such a file is left before anything is read.
  if (sqlite3_db_readonly(connection->handle(), "main") == 1) {
    return std::unexpected(OpenFailure{
        "Couldn't open the index at " + file.string() + ": the file can't be written", std::nullopt});
  }
  // A damaged file's log stays when the connection closes (SQLite removes it from the last
  // connection otherwise), so that it is set aside with the file as it was.
  auto failed = [&connection](const base::Failure& failure, std::string text) {
    if (failure.damaged()) {
      int persist = 1;
      sqlite3_file_control(connection->handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    return open_failure(failure, std::move(text));
  };
  // The four settings of every index, then a larger page cache (up to 16 MiB, taken as needed) so
  // a save's re-resolution in a large channel reads its notes and links from memory, and
  // temporary storage in memory: the link-key tables and the statement journals of a large pass
  // otherwise go to temporary files and double its writes. The busy timeout comes first, so that
  // the switch to WAL waits for a writer elsewhere.
  for (const char* setting : {"PRAGMA busy_timeout = 5000", "PRAGMA journal_mode = WAL",
                              "PRAGMA foreign_keys = ON", "PRAGMA synchronous = NORMAL",
                              "PRAGMA cache_size = -16384", "PRAGMA temp_store = MEMORY",
                              // A checkpointed log is cut back to 64 MiB when it restarts.
                              "PRAGMA journal_size_limit = 67108864"}) {
    auto applied = connection->exec(setting);
    // Two opens switching a new file to WAL at once both hold a read lock and want to write;
    // SQLite answers one of them "database is locked" at once instead of waiting (the busy
    // timeout cannot help a deadlock). That one steps back and tries again, within the timeout.
    for (int attempt = 0; !applied && attempt < 100 && applied.error().busy(); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      applied = connection->exec(setting);
    }
    if (!applied) return std::unexpected(failed(applied.error(), applied.error().text));
  }
  if (auto schema = ensure_index_schema(*connection); !schema) {
    // The schema's own failure is text only; SQLite's last result says whether it was damage.
    return std::unexpected(failed(connection->last_failure(), schema.error()));
  }
  if (auto probed = probe_tables(*connection); !probed) {
    return std::unexpected(failed(probed.error(), probed.error().text));
  }
  if (auto ranking = register_search_rank(*connection); !ranking) {
    return std::unexpected(failed(ranking.error(), ranking.error().text));
  }
  if (auto snippets = register_search_snippet(*connection); !snippets) {
    return std::unexpected(failed(snippets.error(), snippets.error().text));
  }
  return IndexDb{std::move(*connection), false};
}

// Sets the damaged `file` aside and opens a new index in its place.
std::expected<OpenedIndex, std::string> set_aside_and_reopen(const std::filesystem::path& file,
                                                             const std::string& damage,
                                                             const std::string& failure_text,
                                                             bool held_history) {
  auto kept = set_aside_damaged_index(file);
  if (!kept) {
    index_log(LogLevel::Error, "[index] the damaged index " + core::isolate_text(file.string()) +
                                   " could not be set aside: " + kept.error());
    return std::unexpected(failure_text);
  }
  index_log(LogLevel::Warn, "[index] the index " + core::isolate_text(file.string()) +
                                " was damaged (" + damage + "); kept it as " +
                                core::isolate_text(kept->filename().string()) +
                                " and made a new one from the notes");
  auto fresh = open_index_file(file, base::LinkRule::refuse);
  if (!fresh) return std::unexpected(std::move(fresh.error().text));
  return OpenedIndex{std::move(*fresh), SetAsideIndex{*kept, damage, held_history}};
}

}  // namespace

std::expected<IndexDb, std::string> open_index(const std::filesystem::path& channel_folder) {
  auto file = index_file_in(channel_folder);
  if (!file) return std::unexpected(std::move(file.error()));
  auto db = open_index_file(*file, base::LinkRule::follow);
  if (!db) return std::unexpected(std::move(db.error().text));
  return std::move(*db);
}

std::expected<OpenedIndex, std::string> open_index_setting_aside_damage(
    const std::filesystem::path& channel_folder) {
  set_aside_context_in_the_way(channel_folder);
  auto file = index_file_in(channel_folder);
  if (!file) return std::unexpected(std::move(file.error()));
  const std::string cannot_open = "Couldn't open the index at " + file->string() + ": ";

  // A folder, link or device at the file's name is set aside as it is (a link's target is never
  // reached); at a log's name it goes alone, and the file keeps what it holds.
  auto in_the_way = index_entries_in_the_way(*file);
  if (!in_the_way) return std::unexpected(cannot_open + in_the_way.error());
  std::optional<SetAsideIndex> logs_set_aside;
  for (const std::filesystem::path& entry : *in_the_way) {
    if (entry == *file) {
      return set_aside_and_reopen(*file, "not a plain file", cannot_open + "not a plain file",
                                  false);
    }
    auto kept = set_aside_entry(entry);
    if (!kept) {
      index_log(LogLevel::Error, "[index] " + core::isolate_text(entry.string()) +
                                     " is not a plain file and could not be set aside: " +
                                     kept.error());
      return std::unexpected(cannot_open + "unable to open database file");
    }
    index_log(LogLevel::Warn, "[index] " + core::isolate_text(entry.string()) +
                                  " was not a plain file; kept it as " +
                                  core::isolate_text(kept->filename().string()));
    if (!logs_set_aside) logs_set_aside = SetAsideIndex{*kept, "not a plain file", false};
  }

  auto db = open_index_file(*file, base::LinkRule::refuse);
  if (db) return OpenedIndex{std::move(*db), std::move(logs_set_aside)};
  if (!db.error().damage) {
    // A step after the file was opened answers SQLite's bare text: it is said what it was about.
    std::string& text = db.error().text;
    return std::unexpected(text.starts_with("Couldn't ") ? std::move(text) : cannot_open + text);
  }
  return set_aside_and_reopen(*file, *db.error().damage, cannot_open + *db.error().damage, true);
}

std::expected<OpenedIndex, std::string> reopen_index_after_damage(
    const std::filesystem::path& channel_folder, const std::string& damage) {
  auto file = index_file_in(channel_folder);
  if (!file) return std::unexpected(std::move(file.error()));
  return set_aside_and_reopen(
      *file, damage, "Couldn't open the index at " + file->string() + ": " + damage, true);
}

std::expected<void, base::Failure> set_index_user_version(base::Connection& db) {
  return db.exec("PRAGMA user_version = 4");
}

std::expected<int, base::Failure> index_user_version(base::Connection& db) {
  auto query = db.prepare("PRAGMA user_version");
  if (!query) return std::unexpected(query.error());
  auto row = query->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return 0;
  return static_cast<int>(query->column_int(0));
}

}  // namespace tavlen::index

#include "index/reresolve.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "base/unicode_text.h"
#include "json/writer.h"

namespace tavlen::index {

namespace {

// ---- Key functions for the triggers ----

// The value's text, or nothing when it is not text.
std::optional<std::string_view> text_argument(sqlite3_value* value) {
  if (sqlite3_value_type(value) != SQLITE_TEXT) return std::nullopt;
  const unsigned char* text = sqlite3_value_text(value);
  if (!text) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(text),
                          static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

template <typename Key>
void key_function(sqlite3_context* context, int, sqlite3_value** arguments) {
  try {
    std::optional<std::string> key = Key{}(text_argument(arguments[0]));
    if (!key) return sqlite3_result_null(context);
    sqlite3_result_text64(context, key->data(), key->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  }
}

// A note path's key (a non-text path reads as the empty text, as the resolver would fail on it).
struct PathKey {
  std::optional<std::string> operator()(std::optional<std::string_view> path) const {
    return path_suffix_key(path.value_or(""));
  }
};
// A title's key; NULL or non-text titles have none.
struct TitleKey {
  std::optional<std::string> operator()(std::optional<std::string_view> title) const {
    if (!title) return std::nullopt;
    return fold_link_key(base::trim_white_space(*title));
  }
};
// A link target's name key (its last lookup key); a target without keys has none.
struct LinkNameKey {
  std::optional<std::string> operator()(std::optional<std::string_view> target) const {
    std::vector<std::string> keys = link_lookup_keys(target.value_or(""));
    if (keys.empty()) return std::nullopt;
    return std::move(keys.back());
  }
};

std::expected<void, base::Failure> register_key_functions(base::Connection& db) {
  struct Function {
    const char* name;
    void (*body)(sqlite3_context*, int, sqlite3_value**);
  };
  for (Function function : {Function{"tavlen_path_key", &key_function<PathKey>},
                            Function{"tavlen_title_key", &key_function<TitleKey>},
                            Function{"tavlen_link_key", &key_function<LinkNameKey>}}) {
    int rc = sqlite3_create_function_v2(db.handle(), function.name, 1,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                        nullptr, function.body, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(db.last_failure());
  }
  return {};
}

// The key tables and their triggers. No table has a constraint, so no trigger statement can
// conflict whatever conflict policy the statement that fired it carries. `kind` 0 is a note's path
// key, 1 its title key. `link_changed_keys` holds the keys of notes that came, went or changed
// (a key may be there more than once); `link_changed_links` the links that became unresolved or
// got a new target, revisited by id: a link's answer hangs on its own target and the notes alone,
// so a new link gives the other unresolved links of its name no new answer.
constexpr const char* kKeyTables = R"sql(
CREATE TEMP TABLE link_note_keys (note_id TEXT, kind INTEGER, key TEXT);
CREATE TEMP TABLE link_former_keys (note_id TEXT, rel_path TEXT, key TEXT);
CREATE TEMP TABLE link_unresolved (link_id INTEGER, key TEXT);
CREATE TEMP TABLE link_changed_keys (key TEXT);
CREATE TEMP TABLE link_changed_links (link_id INTEGER);
CREATE TEMP TABLE link_touched_keys (key TEXT);
CREATE TEMP TABLE link_key_state (revisit_all INTEGER);
INSERT INTO link_key_state (revisit_all) VALUES (1);
-- The file's version as this connection saw it when the tables were filled: when another
-- connection commits, it moves, and the triggers have missed that change.
CREATE TEMP TABLE link_keys_filled_at (data_version INTEGER);
INSERT INTO link_keys_filled_at (data_version) SELECT data_version FROM pragma_data_version;

INSERT INTO link_note_keys (note_id, kind, key) SELECT id, 0, tavlen_path_key(path) FROM main.notes;
INSERT INTO link_note_keys (note_id, kind, key)
  SELECT id, 1, tavlen_title_key(title) FROM main.notes WHERE title IS NOT NULL;
INSERT INTO link_former_keys (note_id, rel_path, key)
  SELECT note_id, rel_path, tavlen_path_key(rel_path) FROM main.note_former_paths;
INSERT INTO link_unresolved (link_id, key)
  SELECT id, tavlen_link_key(dst_path_raw) FROM main.links WHERE dst_note_id IS NULL;
-- Indexed once filled: far quicker than keeping the indexes up while filling.
CREATE INDEX temp.link_note_keys_by_key ON link_note_keys (key);
CREATE INDEX temp.link_note_keys_by_note ON link_note_keys (note_id);
CREATE INDEX temp.link_former_keys_by_key ON link_former_keys (key);
CREATE INDEX temp.link_former_keys_by_note ON link_former_keys (note_id, rel_path);
CREATE INDEX temp.link_unresolved_by_link ON link_unresolved (link_id);
CREATE INDEX temp.link_unresolved_by_key ON link_unresolved (key);

CREATE TEMP TRIGGER link_keys_note_added AFTER INSERT ON main.notes BEGIN
  INSERT INTO link_note_keys (note_id, kind, key) VALUES (new.id, 0, tavlen_path_key(new.path));
  INSERT INTO link_note_keys (note_id, kind, key)
    SELECT new.id, 1, tavlen_title_key(new.title) WHERE new.title IS NOT NULL;
  INSERT INTO link_changed_keys (key) SELECT key FROM link_note_keys WHERE note_id = new.id;
  INSERT INTO link_changed_keys (key) SELECT key FROM link_former_keys WHERE note_id = new.id;
END;
CREATE TEMP TRIGGER link_keys_note_removed AFTER DELETE ON main.notes BEGIN
  INSERT INTO link_changed_keys (key) SELECT key FROM link_note_keys WHERE note_id = old.id;
  INSERT INTO link_changed_keys (key) SELECT key FROM link_former_keys WHERE note_id = old.id;
  DELETE FROM link_note_keys WHERE note_id = old.id;
END;
CREATE TEMP TRIGGER link_keys_note_changed AFTER UPDATE OF id, path, title ON main.notes
WHEN old.id IS NOT new.id OR old.path IS NOT new.path OR old.title IS NOT new.title BEGIN
  INSERT INTO link_changed_keys (key) SELECT key FROM link_note_keys WHERE note_id = old.id;
  INSERT INTO link_changed_keys (key) SELECT key FROM link_former_keys WHERE note_id = old.id;
  DELETE FROM link_note_keys WHERE note_id = old.id;
  INSERT INTO link_note_keys (note_id, kind, key) VALUES (new.id, 0, tavlen_path_key(new.path));
  INSERT INTO link_note_keys (note_id, kind, key)
    SELECT new.id, 1, tavlen_title_key(new.title) WHERE new.title IS NOT NULL;
  INSERT INTO link_changed_keys (key) SELECT key FROM link_note_keys WHERE note_id = new.id;
  INSERT INTO link_changed_keys (key) SELECT key FROM link_former_keys WHERE note_id = new.id;
END;

CREATE TEMP TRIGGER link_keys_former_added AFTER INSERT ON main.note_former_paths BEGIN
  INSERT INTO link_former_keys (note_id, rel_path, key)
    VALUES (new.note_id, new.rel_path, tavlen_path_key(new.rel_path));
  INSERT INTO link_changed_keys (key) VALUES (tavlen_path_key(new.rel_path));
END;
CREATE TEMP TRIGGER link_keys_former_removed AFTER DELETE ON main.note_former_paths BEGIN
  INSERT INTO link_changed_keys (key) VALUES (tavlen_path_key(old.rel_path));
  DELETE FROM link_former_keys WHERE note_id IS old.note_id AND rel_path IS old.rel_path;
END;
CREATE TEMP TRIGGER link_keys_former_changed AFTER UPDATE ON main.note_former_paths BEGIN
  INSERT INTO link_changed_keys (key) VALUES (tavlen_path_key(old.rel_path));
  DELETE FROM link_former_keys WHERE note_id IS old.note_id AND rel_path IS old.rel_path;
  INSERT INTO link_former_keys (note_id, rel_path, key)
    VALUES (new.note_id, new.rel_path, tavlen_path_key(new.rel_path));
  INSERT INTO link_changed_keys (key) VALUES (tavlen_path_key(new.rel_path));
END;

CREATE TEMP TRIGGER link_keys_link_added AFTER INSERT ON main.links
WHEN new.dst_note_id IS NULL BEGIN
  INSERT INTO link_unresolved (link_id, key) VALUES (new.id, tavlen_link_key(new.dst_path_raw));
  INSERT INTO link_changed_links (link_id) VALUES (new.id);
END;
CREATE TEMP TRIGGER link_keys_link_removed AFTER DELETE ON main.links BEGIN
  DELETE FROM link_unresolved WHERE link_id = old.id;
END;
CREATE TEMP TRIGGER link_keys_link_changed AFTER UPDATE OF id, dst_note_id, dst_path_raw ON main.links
BEGIN
  DELETE FROM link_unresolved WHERE link_id = old.id;
  INSERT INTO link_unresolved (link_id, key)
    SELECT new.id, tavlen_link_key(new.dst_path_raw) WHERE new.dst_note_id IS NULL;
  INSERT INTO link_changed_links (link_id)
    SELECT new.id WHERE new.dst_note_id IS NULL
      AND (old.dst_note_id IS NOT NULL OR old.dst_path_raw IS NOT new.dst_path_raw);
END;
)sql";

// Whether the connection has its key tables.
std::expected<bool, base::Failure> key_tables_exist(base::Connection& db) {
  auto made = db.prepare(
      "SELECT count(*) FROM sqlite_temp_master WHERE type = 'table' AND name = 'link_key_state'");
  if (!made) return std::unexpected(made.error());
  auto row = made->step();
  if (!row) return std::unexpected(row.error());
  return *row && made->column_int(0) != 0;
}

// Whether the key tables are there; makes them (and asks for a full revisit) when they are not.
// A run after which they were made revisits every unresolved link once, since what changed
// before they existed is not known.
std::expected<bool, base::Failure> key_tables_ready(base::Connection& db) {
  auto exist = key_tables_exist(db);
  if (!exist) return std::unexpected(exist.error());
  if (!*exist) {
    if (auto registered = register_key_functions(db); !registered) {
      return std::unexpected(registered.error());
    }
    // All or nothing, inside a transaction or not: half the triggers would miss changes.
    auto savepoint = base::Savepoint::begin(db, "link_keys");
    if (!savepoint) return std::unexpected(savepoint.error());
    if (auto created = db.exec(kKeyTables); !created) return std::unexpected(created.error());
    if (auto kept = savepoint->release(); !kept) return std::unexpected(kept.error());
    return false;
  }
  auto query = db.prepare("SELECT revisit_all FROM temp.link_key_state");
  if (!query) return std::unexpected(query.error());
  auto row = query->step();
  if (!row) return std::unexpected(row.error());
  return *row && query->column_int(0) == 0;
}

// After a run that revisited what changed: forget the changes and the full-revisit mark.
std::expected<void, base::Failure> mark_keys_seen(base::Connection& db) {
  return db.exec(
      "DELETE FROM temp.link_changed_keys; DELETE FROM temp.link_changed_links;"
      "UPDATE temp.link_key_state SET revisit_all = 0");
}

// ---- The run ----

struct Link {
  std::int64_t id;
  std::string target;
  std::optional<std::string> destination;  // as stored
  bool destination_known = true;           // false for a stored value that is not text
};

// Reads the revisited links of one statement, each once.
std::expected<void, base::Failure> read_links(base::Query& query, std::vector<Link>& links,
                                              std::unordered_set<std::int64_t>& seen) {
  for (;;) {
    auto row = query.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    auto id = query.integer(0);
    if (!id) return std::unexpected(id.error());
    if (!seen.insert(*id).second) continue;
    auto target = query.optional_text(1);
    if (!target) return std::unexpected(target.error());
    auto destination = query.optional_text(2);
    links.push_back({*id, target->value_or(""),
                     destination ? std::move(*destination) : std::nullopt,
                     destination.has_value()});
  }
}

std::expected<void, base::Failure> read_links(base::Connection& db, const std::string& sql,
                                              std::vector<Link>& links,
                                              std::unordered_set<std::int64_t>& seen) {
  auto query = db.prepare(sql);
  if (!query) return std::unexpected(query.error());
  return read_links(*query, links, seen);
}

// Adds the name key of `target` (its last lookup key) to `keys`; a target without keys adds none.
void add_name_key(std::unordered_set<std::string>& keys, std::string_view target) {
  std::vector<std::string> found = link_lookup_keys(target);
  if (!found.empty()) keys.insert(std::move(found.back()));
}

// The name key of every revisited link's target.
std::unordered_set<std::string> wanted_keys(const std::vector<Link>& links) {
  std::unordered_set<std::string> wanted;
  for (const Link& link : links) add_name_key(wanted, link.target);
  return wanted;
}

// The note a local link to `target` names among the indexed candidates, if any.
std::optional<std::string> answer_target(const LinkIndex& index, const LinkScope& scope,
                                         std::string_view target) {
  LinkResolution resolution = resolve_link(index, scope, "", "", target);
  if (resolution.kind != LinkResolution::Kind::Note) return std::nullopt;
  return std::move(resolution.id);
}

// New answers for stored links, written in one statement. An UPDATE of `links` fires the key
// triggers, so SQLite copies every page it changes to the sub-journal first; one statement per link
// copied some seven pages per link, one statement copies each page once. SQLite's JSON functions
// end a text at an escaped NUL, so an answer holding one is written on its own.
class ChangedAnswers {
 public:
  explicit ChangedAnswers(base::Connection& db) : db_(db) { rows_.begin_array(); }

  void add(std::int64_t link, const std::optional<std::string>& destination) {
    if (destination && destination->find('\0') != std::string::npos) {
      alone_.emplace_back(link, *destination);
      return;
    }
    rows_.begin_array();
    rows_.integer(link);
    if (destination) {
      rows_.string(*destination);
    } else {
      rows_.null();
    }
    rows_.end_array();
    ++count_;
  }

  std::expected<void, base::Failure> write() {
    rows_.end_array();
    if (count_ > 0) {
      auto update = db_.prepare(
          "UPDATE links SET dst_note_id = answer.value ->> 1 FROM json_each(?1) AS answer "
          "WHERE links.id = answer.value ->> 0 AND links.dst_note_id IS NOT (answer.value ->> 1)");
      if (!update) return std::unexpected(update.error());
      if (auto done = update->bind(1, rows_.text()).run(); !done) return done;
    }
    for (const auto& [link, destination] : alone_) {
      auto update =
          db_.prepare("UPDATE links SET dst_note_id = ?1 WHERE id = ?2 AND dst_note_id IS NOT ?1");
      if (!update) return std::unexpected(update.error());
      if (auto done = update->bind(1, destination).bind(2, link).run(); !done) return done;
    }
    return {};
  }

 private:
  base::Connection& db_;
  json::Writer rows_;
  std::size_t count_ = 0;
  std::vector<std::pair<std::int64_t, std::string>> alone_;
};

// Answers each link of `links` over `index`, each raw target once (kept in `answers`), and writes
// the answers that differ from the stored ones.
std::expected<void, base::Failure> answer_links(base::Connection& db, const std::vector<Link>& links,
                                                const LinkIndex& index, const LinkScope& scope,
                                                LinkAnswers& answers) {
  ChangedAnswers changed(db);
  for (const Link& link : links) {
    auto cached = answers.find(link.target);
    if (cached == answers.end()) {
      cached = answers.emplace(link.target, answer_target(index, scope, link.target)).first;
    }
    if (link.destination_known && cached->second == link.destination) continue;
    changed.add(link.id, cached->second);
  }
  return changed.write();
}

// Resolves each link's raw target once over `candidates` and writes the answers that differ.
std::expected<void, base::Failure> write_answers(base::Connection& db,
                                                 const std::vector<Link>& links,
                                                 const std::vector<LinkNote>& candidates) {
  LinkAnswers answers;
  return answer_links(db, links, build_link_index(candidates), local_link_scope(), answers);
}

// Links revisited at once by a run over every link.
constexpr std::int64_t kLinkSlice = 16'384;

// Every link revisited over every note, a slice of links at a time in id order: only one slice's
// links, answers and statement journal are held at once, never the whole table's (a channel's
// first open revisits every link of every note here). Every note is a candidate: the notes no
// target can name change no answer.
std::expected<void, base::Failure> reresolve_every_link(base::Connection& db,
                                                        const std::vector<LinkNote>& notes) {
  const LinkIndex index = build_link_index(notes);
  const LinkScope scope = local_link_scope();
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  for (;;) {
    std::vector<Link> links;
    LinkAnswers answers;
    {
      auto query = db.prepare(
          "SELECT id, dst_path_raw, dst_note_id FROM links WHERE id > ?1 ORDER BY id LIMIT ?2");
      if (!query) return std::unexpected(query.error());
      query->bind(1, after).bind(2, kLinkSlice);
      std::unordered_set<std::int64_t> seen;
      if (auto read = read_links(*query, links, seen); !read) return read;
    }
    if (links.empty()) return {};
    after = links.back().id;
    if (auto written = answer_links(db, links, index, scope, answers); !written) return written;
    if (static_cast<std::int64_t>(links.size()) < kLinkSlice) return {};
  }
}

std::expected<void, base::Failure> insert_touched(base::Connection& db, const std::string& id) {
  auto query = db.prepare("INSERT OR IGNORE INTO touched_notes (id) VALUES (?1)");
  if (!query) return std::unexpected(query.error());
  return query->bind(1, id).run();
}

// `touched_notes` made when missing and holding the ids of `touched` alone.
std::expected<void, base::Failure> fill_touched(base::Connection& db,
                                                const std::vector<std::string>& touched) {
  if (auto made = db.exec("CREATE TEMP TABLE IF NOT EXISTS touched_notes (id TEXT PRIMARY KEY);\n"
                          "                     DELETE FROM touched_notes;");
      !made) {
    return made;
  }
  for (const std::string& id : touched) {
    if (auto done = insert_touched(db, id); !done) return done;
  }
  return {};
}

// The run over every note: with `touched`, the links without a target and those from or to the
// touched notes and their key sharers; without, every link (a slice at a time).
std::expected<void, base::Failure> reresolve_over_all_notes(
    base::Connection& db, const std::optional<std::vector<std::string>>& touched) {
  auto notes = read_link_notes(db);
  if (!notes) return std::unexpected(notes.error());
  if (!touched) return reresolve_every_link(db, *notes);
  // Each note's lookup keys, computed once for the touched test and the narrowing below.
  std::vector<std::vector<std::string>> note_keys;
  note_keys.reserve(notes->size());
  for (const LinkNote& note : *notes) note_keys.push_back(note_lookup_keys(note));

  std::unordered_set<std::string> touched_ids(touched->begin(), touched->end());
  std::unordered_set<std::string> touched_keys;
  for (std::size_t i = 0; i < notes->size(); ++i) {
    if (!touched_ids.contains((*notes)[i].id)) continue;
    touched_keys.insert(note_keys[i].begin(), note_keys[i].end());
  }
  if (!touched_keys.empty()) {
    for (std::size_t i = 0; i < notes->size(); ++i) {
      for (const std::string& key : note_keys[i]) {
        if (!touched_keys.contains(key)) continue;
        if (auto done = insert_touched(db, (*notes)[i].id); !done) return done;
        break;
      }
    }
  }
  // The stored target is read too, so a link whose answer is unchanged costs no UPDATE at all.
  const std::string select =
      "SELECT id, dst_path_raw, dst_note_id FROM links\n"
      "                      WHERE dst_note_id IS NULL\n"
      "                         OR src_note_id IN (SELECT id FROM touched_notes)\n"
      "                         OR dst_note_id IN (SELECT id FROM touched_notes)";
  std::vector<Link> links;
  std::unordered_set<std::int64_t> seen;
  if (auto read = read_links(db, select, links, seen); !read) return read;
  if (links.empty()) return {};

  // Only notes whose keys meet some revisited target's name key can be found by the resolver.
  std::unordered_set<std::string> wanted = wanted_keys(links);
  std::vector<LinkNote> candidates;
  for (std::size_t i = 0; i < notes->size(); ++i) {
    for (const std::string& key : note_keys[i]) {
      if (wanted.contains(key)) {
        candidates.push_back(std::move((*notes)[i]));
        break;
      }
    }
  }
  return write_answers(db, links, candidates);
}

// The notes (in table order) with `key` among their lookup keys, appended to `ids` once each.
std::expected<void, base::Failure> notes_with_key(base::Connection& db, const std::string& key,
                                                  std::unordered_set<std::string>& ids) {
  auto query = db.prepare(
      "SELECT note_id FROM temp.link_note_keys WHERE key = ?1 UNION "
      "SELECT f.note_id FROM temp.link_former_keys AS f WHERE f.key = ?1 "
      "AND EXISTS (SELECT 1 FROM notes AS n WHERE n.id = f.note_id)");
  if (!query) return std::unexpected(query.error());
  query->bind(1, key);
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    if (query->column_type(0) == SQLITE_TEXT) ids.insert(query->column_text(0));
  }
}

// The id, path and title columns from `first` on as a local LinkNote (no former paths yet). A NULL
// or non-text id or path fails; a title that is not text is absent.
std::expected<LinkNote, base::Failure> link_note_from_row(const base::Query& row, int first) {
  auto id = row.text(first);
  if (!id) return std::unexpected(id.error());
  auto path = row.text(first + 1);
  if (!path) return std::unexpected(path.error());
  LinkNote note;
  note.id = std::move(*id);
  note.path = std::move(*path);
  if (row.column_type(first + 2) == SQLITE_TEXT) note.title = row.column_text(first + 2);
  return note;
}

// One note as the resolver's candidate, with its table position; nothing when it has no row.
std::expected<std::optional<std::pair<std::int64_t, LinkNote>>, base::Failure> read_link_note(
    base::Connection& db, const std::string& id) {
  auto query = db.prepare("SELECT rowid, id, path, title FROM notes WHERE id = ?1");
  if (!query) return std::unexpected(query.error());
  query->bind(1, id);
  auto row = query->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  auto note = link_note_from_row(*query, 1);
  if (!note) return std::unexpected(note.error());
  std::int64_t rowid = query->column_int(0);

  auto former = db.prepare("SELECT rel_path FROM note_former_paths WHERE note_id = ?1");
  if (!former) return std::unexpected(former.error());
  former->bind(1, note->id);
  for (;;) {
    auto step = former->step();
    if (!step) return std::unexpected(step.error());
    if (!*step) break;
    auto rel_path = former->text(0);
    if (!rel_path) return std::unexpected(rel_path.error());
    note->former_addresses.push_back("//" + *rel_path);
  }
  return std::pair{rowid, std::move(*note)};
}

// The notes of `ids` that have a row, in table order (as a read of every note gives them).
std::expected<std::vector<LinkNote>, base::Failure> notes_in_table_order(
    base::Connection& db, const std::unordered_set<std::string>& ids) {
  std::vector<std::pair<std::int64_t, LinkNote>> placed;
  placed.reserve(ids.size());
  for (const std::string& id : ids) {
    auto note = read_link_note(db, id);
    if (!note) return std::unexpected(note.error());
    if (*note) placed.push_back(std::move(**note));
  }
  std::sort(placed.begin(), placed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LinkNote> notes;
  notes.reserve(placed.size());
  for (auto& [rowid, note] : placed) notes.push_back(std::move(note));
  return notes;
}

// The notes (in table order) with any of `keys` among their lookup keys, found through the key
// tables.
std::expected<std::vector<LinkNote>, base::Failure> notes_with_keys(
    base::Connection& db, const std::unordered_set<std::string>& keys) {
  std::unordered_set<std::string> ids;
  for (const std::string& key : keys) {
    if (auto found = notes_with_key(db, key, ids); !found) return std::unexpected(found.error());
  }
  return notes_in_table_order(db, ids);
}

// The run with a touched set over the key tables: the touched notes and their key sharers are
// found by key, and of the links without a target only those whose name key changed since the
// last run (or is a touched key) are revisited; the others cannot have a new answer.
std::expected<void, base::Failure> reresolve_by_keys(base::Connection& db) {
  if (auto made = db.exec(
          "DELETE FROM temp.link_touched_keys;\n"
          "INSERT INTO temp.link_touched_keys (key)\n"
          "  SELECT key FROM temp.link_note_keys WHERE note_id IN (SELECT id FROM touched_notes)\n"
          "  UNION SELECT f.key FROM temp.link_former_keys AS f\n"
          "  WHERE f.note_id IN (SELECT id FROM touched_notes)\n"
          "    AND EXISTS (SELECT 1 FROM notes AS n WHERE n.id = f.note_id);\n"
          "INSERT OR IGNORE INTO touched_notes (id)\n"
          "  SELECT note_id FROM temp.link_note_keys\n"
          "  WHERE key IN (SELECT key FROM temp.link_touched_keys)\n"
          "  UNION SELECT f.note_id FROM temp.link_former_keys AS f\n"
          "  WHERE f.key IN (SELECT key FROM temp.link_touched_keys)\n"
          "    AND EXISTS (SELECT 1 FROM notes AS n WHERE n.id = f.note_id);");
      !made) {
    return made;
  }

  std::vector<Link> links;
  std::unordered_set<std::int64_t> seen;
  for (const char* sql :
       {"SELECT id, dst_path_raw, dst_note_id FROM links "
        "WHERE src_note_id IN (SELECT id FROM touched_notes)",
        "SELECT id, dst_path_raw, dst_note_id FROM links "
        "WHERE dst_note_id IN (SELECT id FROM touched_notes)",
        // Driven by the key: the few changed keys, never a scan of every unresolved link.
        "SELECT l.id, l.dst_path_raw, l.dst_note_id FROM temp.link_unresolved AS u "
        "CROSS JOIN links AS l ON l.id = u.link_id "
        "WHERE u.key IN (SELECT key FROM temp.link_changed_keys "
        "UNION SELECT key FROM temp.link_touched_keys) AND +l.dst_note_id IS NULL",
        "SELECT l.id, l.dst_path_raw, l.dst_note_id FROM temp.link_changed_links AS c "
        "CROSS JOIN links AS l ON l.id = c.link_id WHERE +l.dst_note_id IS NULL"}) {
    if (auto read = read_links(db, sql, links, seen); !read) return read;
  }
  if (links.empty()) return {};

  auto candidates = notes_with_keys(db, wanted_keys(links));
  if (!candidates) return std::unexpected(candidates.error());
  return write_answers(db, links, *candidates);
}

// Whether the key tables hold every note row and former path of the file: no other connection has
// committed since they were filled, and no row holds an id or path a full read would fail on.
std::expected<bool, base::Failure> key_tables_whole(base::Connection& db) {
  if (auto ready = key_tables_ready(db); !ready) return std::unexpected(ready.error());
  auto query = db.prepare(
      "SELECT (SELECT data_version FROM temp.link_keys_filled_at) = "
      "(SELECT data_version FROM pragma_data_version) "
      "AND NOT EXISTS (SELECT 1 FROM notes WHERE id IS NULL OR id >= x'' OR path >= x'') "
      "AND NOT EXISTS (SELECT 1 FROM note_former_paths WHERE note_id >= x'' OR rel_path >= x'')");
  if (!query) return std::unexpected(query.error());
  auto row = query->step();
  if (!row) return std::unexpected(row.error());
  return *row && query->column_int(0) == 1;
}

}  // namespace

std::expected<std::optional<std::vector<LinkNote>>, base::Failure> read_link_notes_with_key(
    base::Connection& db, const std::string& key) {
  auto whole = key_tables_whole(db);
  if (!whole) return std::unexpected(whole.error());
  if (!*whole) return std::nullopt;
  auto notes = notes_with_keys(db, {key});
  if (!notes) return std::unexpected(notes.error());
  return std::optional<std::vector<LinkNote>>(std::move(*notes));
}

std::expected<std::optional<LinkAnswers>, base::Failure> answer_link_targets(
    base::Connection& db, const std::vector<std::string>& targets) {
  LinkAnswers answers;
  if (targets.empty()) return std::optional<LinkAnswers>(std::move(answers));
  auto exist = key_tables_exist(db);
  if (!exist) return std::unexpected(exist.error());
  if (!*exist) return std::nullopt;
  auto whole = key_tables_whole(db);
  if (!whole) return std::unexpected(whole.error());
  if (!*whole) return std::nullopt;
  std::unordered_set<std::string> wanted;
  for (const std::string& target : targets) add_name_key(wanted, target);
  auto candidates = notes_with_keys(db, wanted);
  if (!candidates) return std::unexpected(candidates.error());
  LinkIndex index = build_link_index(*candidates);
  LinkScope scope = local_link_scope();
  for (const std::string& target : targets) {
    if (!answers.contains(target)) answers.emplace(target, answer_target(index, scope, target));
  }
  return std::optional<LinkAnswers>(std::move(answers));
}

std::expected<std::vector<LinkNote>, base::Failure> read_link_notes(base::Connection& db) {
  std::unordered_map<std::string, std::vector<std::string>> former;
  {
    auto query = db.prepare("SELECT note_id, rel_path FROM note_former_paths");
    if (!query) return std::unexpected(query.error());
    for (;;) {
      auto row = query->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto id = query->text(0);
      if (!id) return std::unexpected(id.error());
      auto path = query->text(1);
      if (!path) return std::unexpected(path.error());
      former[*id].push_back("//" + *path);
    }
  }
  std::vector<LinkNote> notes;
  {
    // Made at its size: grown by doubling, the list of a large channel was held twice over.
    auto count = db.prepare("SELECT count(*) FROM notes");
    if (!count) return std::unexpected(count.error());
    auto row = count->step();
    if (!row) return std::unexpected(row.error());
    if (*row) notes.reserve(static_cast<std::size_t>(count->column_int(0)));
  }
  auto query = db.prepare("SELECT id, path, title FROM notes");
  if (!query) return std::unexpected(query.error());
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto note = link_note_from_row(*query, 0);
    if (!note) return std::unexpected(note.error());
    if (auto found = former.find(note->id); found != former.end()) {
      note->former_addresses = found->second;
    }
    notes.push_back(std::move(*note));
  }
  return notes;
}

std::expected<void, base::Failure> reresolve_links(
    base::Connection& db, const std::optional<std::vector<std::string>>& touched) {
  if (!touched) {
    if (auto done = reresolve_over_all_notes(db, std::nullopt); !done) return done;
    // Every link was just revisited: what changed before is answered. Key tables not made yet
    // are made by the first run with a touched set, which then revisits what it must.
    auto exist = key_tables_exist(db);
    if (!exist) return std::unexpected(exist.error());
    if (!*exist) return {};
    return mark_keys_seen(db);
  }

  auto ready = key_tables_ready(db);
  if (!ready) return std::unexpected(ready.error());
  if (auto filled = fill_touched(db, *touched); !filled) return filled;
  auto done = *ready ? reresolve_by_keys(db) : reresolve_over_all_notes(db, touched);
  if (!done) return done;
  return mark_keys_seen(db);
}

std::expected<void, base::Failure> reresolve_links_once(base::Connection& db,
                                                        const std::vector<std::string>& touched) {
  auto exist = key_tables_exist(db);
  if (!exist) return std::unexpected(exist.error());
  if (*exist) return reresolve_links(db, touched);
  if (auto filled = fill_touched(db, touched); !filled) return filled;
  return reresolve_over_all_notes(db, touched);
}

std::expected<void, base::Failure> drop_link_keys(base::Connection& db) {
  auto exist = key_tables_exist(db);
  if (!exist) return std::unexpected(exist.error());
  if (!*exist) return {};
  return db.exec(
      "DROP TRIGGER temp.link_keys_note_added; DROP TRIGGER temp.link_keys_note_removed;\n"
      "DROP TRIGGER temp.link_keys_note_changed; DROP TRIGGER temp.link_keys_former_added;\n"
      "DROP TRIGGER temp.link_keys_former_removed; DROP TRIGGER temp.link_keys_former_changed;\n"
      "DROP TRIGGER temp.link_keys_link_added; DROP TRIGGER temp.link_keys_link_removed;\n"
      "DROP TRIGGER temp.link_keys_link_changed;\n"
      "DROP TABLE temp.link_note_keys; DROP TABLE temp.link_former_keys;\n"
      "DROP TABLE temp.link_unresolved; DROP TABLE temp.link_changed_keys;\n"
      "DROP TABLE temp.link_changed_links;\n"
      "DROP TABLE temp.link_touched_keys; DROP TABLE temp.link_key_state;");
}

}  // namespace tavlen::index

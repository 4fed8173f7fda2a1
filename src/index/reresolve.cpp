#include "index/reresolve.h"

#include <unordered_map>
#include <unordered_set>

namespace tavlen::index {

std::expected<std::vector<LinkNote>, std::string> read_link_notes(Connection& db) {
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
  auto query = db.prepare("SELECT id, path, title FROM notes");
  if (!query) return std::unexpected(query.error());
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto id = query->text(0);
    if (!id) return std::unexpected(id.error());
    auto path = query->text(1);
    if (!path) return std::unexpected(path.error());
    LinkNote note;
    note.id = std::move(*id);
    note.path = std::move(*path);
    if (query->column_type(2) == SQLITE_TEXT) note.title = query->column_text(2);
    if (auto found = former.find(note.id); found != former.end()) {
      note.former_addresses = found->second;
    }
    notes.push_back(std::move(note));
  }
  return notes;
}

std::expected<void, std::string> reresolve_links(
    Connection& db, const std::optional<std::vector<std::string>>& touched) {
  auto notes = read_link_notes(db);
  if (!notes) return std::unexpected(notes.error());
  // Each note's lookup keys, computed once for the touched test and the narrowing below.
  std::vector<std::vector<std::string>> note_keys;
  note_keys.reserve(notes->size());
  for (const LinkNote& note : *notes) note_keys.push_back(note_lookup_keys(note));

  struct Link {
    std::int64_t id;
    std::string target;
  };
  std::vector<Link> links;
  const char* select = "SELECT id, dst_path_raw FROM links";
  if (touched) {
    if (auto made = db.exec("CREATE TEMP TABLE IF NOT EXISTS touched_notes (id TEXT PRIMARY KEY);\n"
                            "DELETE FROM touched_notes;");
        !made) {
      return made;
    }
    std::unordered_set<std::string> touched_ids(touched->begin(), touched->end());
    std::unordered_set<std::string> touched_keys;
    for (std::size_t i = 0; i < notes->size(); ++i) {
      if (!touched_ids.contains((*notes)[i].id)) continue;
      touched_keys.insert(note_keys[i].begin(), note_keys[i].end());
    }
    auto insert = [&](const std::string& id) -> std::expected<void, std::string> {
      auto query = db.prepare("INSERT OR IGNORE INTO touched_notes (id) VALUES (?1)");
      if (!query) return std::unexpected(query.error());
      return query->bind(1, id).run();
    };
    for (const std::string& id : *touched) {
      if (auto done = insert(id); !done) return done;
    }
    if (!touched_keys.empty()) {
      for (std::size_t i = 0; i < notes->size(); ++i) {
        for (const std::string& key : note_keys[i]) {
          if (!touched_keys.contains(key)) continue;
          if (auto done = insert((*notes)[i].id); !done) return done;
          break;
        }
      }
    }
    select =
        "SELECT id, dst_path_raw FROM links\n"
        "                      WHERE dst_note_id IS NULL\n"
        "                         OR src_note_id IN (SELECT id FROM touched_notes)\n"
        "                         OR dst_note_id IN (SELECT id FROM touched_notes)";
  }
  {
    auto query = db.prepare(select);
    if (!query) return std::unexpected(query.error());
    for (;;) {
      auto row = query->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto id = query->integer(0);
      if (!id) return std::unexpected(id.error());
      auto target = query->optional_text(1);
      if (!target) return std::unexpected(target.error());
      links.push_back({*id, target->value_or("")});
    }
  }
  if (links.empty()) return {};

  // Only notes whose keys meet some revisited target's name key can be found by the resolver.
  std::unordered_set<std::string> wanted;
  for (const Link& link : links) {
    std::vector<std::string> keys = link_lookup_keys(link.target);
    if (!keys.empty()) wanted.insert(std::move(keys.back()));
  }
  std::vector<LinkNote> candidates;
  for (std::size_t i = 0; i < notes->size(); ++i) {
    for (const std::string& key : note_keys[i]) {
      if (wanted.contains(key)) {
        candidates.push_back(std::move((*notes)[i]));
        break;
      }
    }
  }
  LinkIndex index = build_link_index(candidates);
  LinkScope scope = local_link_scope();

  std::unordered_map<std::string, std::optional<std::string>> answers;
  for (const Link& link : links) {
    auto cached = answers.find(link.target);
    if (cached == answers.end()) {
      LinkResolution resolution = resolve_link(index, scope, "", "", link.target);
      std::optional<std::string> destination;
      if (resolution.kind == LinkResolution::Kind::Note) destination = std::move(resolution.id);
      cached = answers.emplace(link.target, std::move(destination)).first;
    }
    auto update =
        db.prepare("UPDATE links SET dst_note_id = ?1 WHERE id = ?2 AND dst_note_id IS NOT ?1");
    if (!update) return std::unexpected(update.error());
    if (auto done = update->bind(1, cached->second).bind(2, link.id).run(); !done) return done;
  }
  return {};
}

}  // namespace tavlen::index

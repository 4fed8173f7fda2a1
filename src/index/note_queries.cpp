#include "index/note_queries.h"

#include <functional>
#include <initializer_list>
#include <set>
#include <unordered_map>
#include <utility>

#include "index/link_resolver.h"
#include "index/reresolve.h"
#include "json/writer.h"

namespace tavlen::index {

namespace {

constexpr const char* kTitlesSql = "SELECT id, path, title FROM notes ORDER BY title";

constexpr const char* kMetaSql =
    "SELECT id, path, title, mtime, sha256, frontmatter FROM notes WHERE path = ?1";

constexpr const char* kNoteTagsSql =
    "SELECT t.name FROM tags t\n"
    "             JOIN note_tags nt ON nt.tag_id = t.id\n"
    "             WHERE nt.note_id = ?1 ORDER BY t.name";

constexpr const char* kBacklinksSql =
    "SELECT n.id, n.path, n.title, l.link_text\n"
    "             FROM links l\n"
    "             JOIN notes n ON n.id = l.src_note_id\n"
    "             WHERE l.dst_note_id = ?1\n"
    "             ORDER BY n.title";

constexpr const char* kTagCountsSql =
    "SELECT t.name, COUNT(nt.note_id) AS n\n"
    "               FROM tags t\n"
    "               LEFT JOIN note_tags nt ON nt.tag_id = t.id\n"
    "              GROUP BY t.id, t.name\n"
    "              ORDER BY n DESC, t.name ASC\n"
    "              LIMIT ?1";

std::expected<NoteMeta, std::string> map_note_meta_row(const base::Query& row) {
  auto named = map_note_title_row(row);
  if (!named) return std::unexpected(std::move(named.error()));
  auto mtime = row.integer(3);
  if (!mtime) return std::unexpected(mtime.error());
  auto sha256 = row.optional_text(4);
  if (!sha256) return std::unexpected(sha256.error());
  auto frontmatter = row.optional_text(5);
  if (!frontmatter) return std::unexpected(frontmatter.error());
  return NoteMeta{std::move(named->id), std::move(named->path), std::move(named->title), *mtime,
                  sha256->value_or(""), std::move(*frontmatter), {}};
}

// Text members of an open object, in the order given.
void text_members(json::Writer& w,
                  std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  for (const auto& [key, text] : members) {
    w.key(key);
    w.string(text);
  }
}

// The first note in `notes` with this id.
const LinkNote* kept_note(const std::vector<LinkNote>& notes, std::string_view id) {
  for (const LinkNote& note : notes) {
    if (note.id == id) return &note;
  }
  return nullptr;
}

}  // namespace

namespace {

// Steps the titles statement and hands each row's id, path and title (a NULL title as "") to
// `take`, as views valid for that call only; the first failing row ends it with its text.
template <class Take>
std::expected<void, std::string> each_note_title(base::Connection& db, Take take) {
  auto query = db.prepare(kTitlesSql);
  if (!query) return std::unexpected(std::move(query.error().text));
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(std::move(row.error().text));
    if (!*row) return {};
    auto id = query->text_view(0);
    if (!id) return std::unexpected(std::move(id.error().text));
    auto path = query->text_view(1);
    if (!path) return std::unexpected(std::move(path.error().text));
    auto title = query->optional_text_view(2);
    if (!title) return std::unexpected(std::move(title.error().text));
    take(*id, *path, title->value_or(std::string_view()));
  }
}

}  // namespace

std::expected<std::string, std::string> read_note_titles_json(base::Connection& db) {
  std::string out = "[";
  auto done = each_note_title(db, [&](std::string_view id, std::string_view path, std::string_view title) {
    out += out.size() == 1 ? "{\"id\":" : ",{\"id\":";
    json::append_string(out, id);
    out += ",\"path\":";
    json::append_string(out, path);
    out += ",\"title\":";
    json::append_string(out, title);
    out += '}';
  });
  if (!done) return std::unexpected(std::move(done.error()));
  out += ']';
  return out;
}

std::expected<std::string, std::string> read_note_title_columns_json(base::Connection& db) {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> numbers;
  std::string folders;
  std::string folder;
  std::string names;
  std::string ids;
  std::string titles;
  auto done = each_note_title(db, [&](std::string_view id, std::string_view path, std::string_view title) {
    const auto slash = path.rfind('/');
    const auto in = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto known = numbers.find(in);
    if (known == numbers.end()) {
      known = numbers.emplace(std::string(in), numbers.size()).first;
      if (!folders.empty()) folders += ',';
      json::append_string(folders, in);
    }
    const bool first = ids.empty();
    if (!first) {
      folder += ',';
      names += ',';
      ids += ',';
      titles += ',';
    }
    folder += std::to_string(known->second);
    json::append_string(names, name);
    json::append_string(ids, id);
    const auto dot = name.rfind('.');
    const auto stem = dot != std::string_view::npos && dot + 1 < name.size() ? name.substr(0, dot) : name;
    if (title == stem) {
      titles += '0';
    } else {
      json::append_string(titles, title);
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  std::string out;
  out.reserve(folders.size() + folder.size() + names.size() + ids.size() + titles.size() + 64);
  out += "{\"folders\":[";
  out += folders;
  out += "],\"folder\":[";
  out += folder;
  out += "],\"names\":[";
  out += names;
  out += "],\"ids\":[";
  out += ids;
  out += "],\"titles\":[";
  out += titles;
  out += "]}";
  return out;
}

std::expected<std::optional<NoteMeta>, std::string> read_note_meta(base::Connection& db,
                                                                   std::string_view path) {
  std::optional<NoteMeta> meta;
  {
    auto query = db.prepare(kMetaSql);
    if (!query) return std::unexpected(std::move(query.error().text));
    query->bind(1, path);
    auto row = query->step();
    if (!row) return std::unexpected(std::move(row.error().text));
    if (!*row) return std::optional<NoteMeta>{};
    auto read = map_note_meta_row(*query);
    if (!read) return std::unexpected(std::move(read.error()));
    meta = std::move(*read);
  }
  auto tags = db.prepare(kNoteTagsSql);
  if (!tags) return std::unexpected(std::move(tags.error().text));
  tags->bind(1, meta->id);
  auto names = collect_rows(*tags, map_text_row);
  if (!names) return std::unexpected(std::move(names.error().text));
  meta->tags = std::move(*names);
  return meta;
}

std::expected<std::vector<BacklinkRow>, std::string> read_backlinks(base::Connection& db,
                                                                    std::string_view note_id) {
  auto query = db.prepare(kBacklinksSql);
  if (!query) return std::unexpected(std::move(query.error().text));
  query->bind(1, note_id);
  return collect_rows(*query, map_backlink_row);
}

std::expected<std::vector<TagCount>, std::string> read_tag_counts(base::Connection& db,
                                                                  std::int64_t limit) {
  auto query = db.prepare(kTagCountsSql);
  if (!query) return std::unexpected(std::move(query.error().text));
  query->bind(1, limit);
  return collect_rows(*query, map_tag_count_row);
}

std::expected<records::WikilinkResolution, std::string> resolve_wikilink_name(
    base::Connection& db, std::string_view name) {
  std::vector<std::string> keys = link_lookup_keys(name);
  if (keys.empty()) return records::WikilinkBroken{};
  // Only a note with the name's final part among its keys can be its target. The connection's key
  // tables find those notes; when they cannot, every note is read and sifted.
  auto notes = read_link_notes_with_key(db, keys.back());
  if (!notes) return std::unexpected(std::move(notes.error().text));
  if (!*notes) {
    auto every = read_link_notes(db);
    if (!every) return std::unexpected(std::move(every.error().text));
    *notes = std::move(*every);
  }
  std::set<std::string, std::less<>> final_key{std::move(keys.back())};
  const std::vector<LinkNote> kept = notes_sharing_keys(std::move(**notes), final_key);
  const LinkIndex index = build_link_index(kept);
  LinkResolution resolved = resolve_link(index, local_link_scope(), "", "", name);
  switch (resolved.kind) {
    case LinkResolution::Kind::Note:
      if (const LinkNote* note = kept_note(kept, resolved.id)) {
        return records::WikilinkHit{note->id, note->path};
      }
      return records::WikilinkBroken{};
    case LinkResolution::Kind::Ambiguous: {
      std::vector<records::WikilinkHit> hits;
      for (const std::string& id : resolved.ids) {
        if (const LinkNote* note = kept_note(kept, id)) hits.push_back({note->id, note->path});
      }
      return hits;
    }
    case LinkResolution::Kind::Closed:
    case LinkResolution::Kind::Broken:
      break;
  }
  return records::WikilinkBroken{};
}

std::string note_meta_json(const std::optional<NoteMeta>& meta) {
  json::Writer w;
  if (!meta) {
    w.null();
    return w.take();
  }
  w.begin_object();
  text_members(w, {{"id", meta->id}, {"path", meta->path}, {"title", meta->title}});
  w.key("mtime");
  w.integer(meta->mtime);
  text_members(w, {{"sha256", meta->sha256}});
  w.key("frontmatter");
  if (meta->frontmatter) {
    w.string(*meta->frontmatter);
  } else {
    w.null();
  }
  w.key("tags");
  w.begin_array();
  for (const std::string& tag : meta->tags) w.string(tag);
  w.end_array();
  w.end_object();
  return w.take();
}

std::string backlinks_json(const std::vector<BacklinkRow>& links) {
  json::Writer w;
  w.begin_array();
  for (const BacklinkRow& link : links) {
    w.begin_object();
    text_members(w, {{"id", link.id},
                     {"path", link.path},
                     {"title", link.title},
                     {"linkText", link.link_text}});
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string tag_counts_json(const std::vector<TagCount>& tags) {
  json::Writer w;
  w.begin_array();
  for (const TagCount& tag : tags) {
    w.begin_object();
    text_members(w, {{"name", tag.name}});
    w.key("count");
    w.integer(tag.count);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace tavlen::index

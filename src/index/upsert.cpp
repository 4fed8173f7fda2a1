#include "index/upsert.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "base/ascii.h"
#include "base/sha256.h"
#include "base/md_extension.h"
#include "base/unicode_text.h"
#include "base/whole_file.h"
#include "core/log_pseudonym.h"
#include "index/index_log.h"
#include "index/parse.h"
#include "index/reresolve.h"
#include "json/writer.h"
#include "platform/beneath.h"
#include "platform/random.h"
#include "platform/utf8.h"
#include "vaults/channel_paths.h"

namespace tavlen::index {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 40> kAttachmentExtensions = {
    "png", "jpg",  "jpeg", "jfif", "gif", "webp", "svg", "bmp",  "avif", "ico",
    "heic", "heif", "tiff", "tif", "pdf", "mp3",  "wav", "m4a",  "ogg",  "flac",
    "3gp", "mp4",  "mov",  "mkv",  "ogv", "webm", "doc", "docx", "xls",  "xlsx",
    "ppt", "pptx", "odt",  "ods",  "odp", "rtf",  "csv", "txt",  "base", "canvas"};

// Records the call's duration as the slowest when it is.
struct SlowestGuard {
  IndexTimings& timings;
  std::filesystem::path file;
  Clock::time_point start = Clock::now();
  ~SlowestGuard() {
    auto took = Clock::now() - start;
    if (took > timings.slowest) {
      timings.slowest = std::chrono::duration_cast<std::chrono::nanoseconds>(took);
      timings.slowest_path = platform::lossy_utf8(file.string());
    }
  }
};

// A ".md" note's name without its extension; a note of another type keeps its whole name.
std::string fallback_title(const std::filesystem::path& file) {
  std::string stem = base::has_md_extension(file.native()) ? file.stem().string() : file.filename().string();
  return platform::is_valid_utf8(stem) ? stem : std::string("untitled");
}

struct ReadFailure {
  IoKind kind;
  std::string message;
};

// The folder holding the note `relative` ("/" between names), opened from the channel's root by
// descriptor without following a link below the root, and the note's name in it.
struct NoteFolder {
  platform::FileHandle folder;
  std::string name;
};

std::expected<NoteFolder, std::string> open_note_folder(const std::filesystem::path& channel,
                                                        std::string_view relative) {
  auto root = platform::open_folder(channel);
  if (!root) return std::unexpected(std::move(root.error().message));
  const std::size_t slash = relative.rfind('/');
  if (slash == std::string_view::npos) return NoteFolder{std::move(*root), std::string(relative)};
  auto folder = platform::open_folder_beneath(root->fd(), relative.substr(0, slash), false);
  if (!folder) {
    if (folder.error().kind == platform::BeneathFailure::Link) return std::unexpected(std::string(vaults::kLinkRefused));
    return std::unexpected(std::move(folder.error().message));
  }
  return NoteFolder{std::move(*folder), std::string(relative.substr(slash + 1))};
}

// The note's text, read by descriptor; a pipe or device at the name is of kind Other.
std::expected<std::string, ReadFailure> read_note_text(const NoteFolder& at) {
  auto bytes = base::read_whole_file_at(at.folder.fd(), at.name);
  if (!bytes) {
    return std::unexpected(
        ReadFailure{io_kind_for_errno(bytes.error().error_number), std::move(bytes.error().text)});
  }
  if (!platform::is_valid_utf8(*bytes)) {
    return std::unexpected(ReadFailure{IoKind::InvalidData, "stream did not contain valid UTF-8"});
  }
  return std::move(*bytes);
}

// The notes row keyed by `id`. A new id (`fresh`: just made, so no row holds it) is a plain insert:
// an upsert makes SQLite set a statement savepoint, and at every savepoint FTS5 writes out the
// full-text rows it holds in memory, which left a tiny full-text segment per note to merge.
std::expected<void, base::Failure> upsert_note_row(base::Connection& db, const std::string& id,
                                                   bool fresh, const std::string& path,
                                                   const std::string& title, std::int64_t mtime,
                                                   const std::optional<std::string>& sha256,
                                                   const std::optional<std::string>& frontmatter) {
  auto query = db.prepare(
      fresh ? "INSERT INTO notes (id, path, title, mtime, sha256, frontmatter) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
            : "INSERT INTO notes (id, path, title, mtime, sha256, frontmatter) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(id) DO UPDATE SET path = excluded.path, "
              "title = excluded.title, mtime = excluded.mtime, sha256 = excluded.sha256, "
              "frontmatter = excluded.frontmatter");
  if (!query) return std::unexpected(query.error());
  return query->bind(1, id).bind(2, path).bind(3, title).bind(4, mtime).bind(5, sha256)
      .bind(6, frontmatter).run();
}

// The rowid of the note `id`, which its full-text row shares.
std::expected<std::int64_t, base::Failure> note_rowid(base::Connection& db, const std::string& id) {
  auto query = db.prepare("SELECT rowid FROM notes WHERE id = ?1");
  if (!query) return std::unexpected(query.error());
  query->bind(1, id);
  auto row = query->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(base::Failure("Query returned no rows"));
  return query->column_int(0);
}

// Removes the full-text row at `rowid`, if there is one. A DELETE on FTS5 sets a statement
// savepoint, at which FTS5 writes out the rows it holds in memory, so it runs only when there is
// a row to delete (never for a new note). Whether there is one is asked of the table's size rows,
// which FTS5 writes and removes with each row: asking the table itself reads the row's whole text.
std::expected<void, base::Failure> remove_fts_row(base::Connection& db, std::int64_t rowid) {
  bool found = false;
  {
    auto present = db.prepare("SELECT 1 FROM notes_fts_docsize WHERE id = ?1");
    if (!present) return std::unexpected(present.error());
    present->bind(1, rowid);
    auto row = present->step();
    if (!row) return std::unexpected(row.error());
    found = *row;
  }
  if (!found) return {};
  auto remove = db.prepare("DELETE FROM notes_fts WHERE rowid = ?1");
  if (!remove) return std::unexpected(remove.error());
  return remove->bind(1, rowid).run();
}

std::expected<void, base::Failure> insert_fts_row(base::Connection& db, std::int64_t rowid,
                                                  std::string_view title, std::string_view body) {
  auto insert = db.prepare("INSERT INTO notes_fts (rowid, title, body) VALUES (?1, ?2, ?3)");
  if (!insert) return std::unexpected(insert.error());
  return insert->bind(1, rowid).bind(2, title).bind(3, body).run();
}

// The note's full-text row in place of its old one.
std::expected<void, base::Failure> write_fts_row(base::Connection& db, const std::string& id,
                                                 const std::string& title, std::string_view body) {
  auto rowid = note_rowid(db, id);
  if (!rowid) return std::unexpected(rowid.error());
  if (auto removed = remove_fts_row(db, *rowid); !removed) return removed;
  return insert_fts_row(db, *rowid, title, body);
}

std::expected<void, base::Failure> run_with_id(base::Connection& db, const char* sql,
                                               const std::string& id) {
  auto query = db.prepare(sql);
  if (!query) return std::unexpected(query.error());
  return query->bind(1, id).run();
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// True when the connection holds a trigger on `links` (the link key tables of re-resolution).
std::expected<bool, base::Failure> links_have_triggers(base::Connection& db) {
  auto query = db.prepare(
      "SELECT count(*) FROM sqlite_temp_master WHERE type = 'trigger' AND tbl_name = 'links'");
  if (!query) return std::unexpected(query.error());
  auto row = query->step();
  if (!row) return std::unexpected(row.error());
  return *row && query->column_int(0) > 0;
}

// One statement per link. A statement that writes several rows makes SQLite set a statement
// savepoint, and at every savepoint FTS5 writes out the full-text rows it holds in memory: one
// multi-row insert per note left a tiny full-text segment per note to merge.
std::expected<void, base::Failure> insert_links_one_by_one(base::Connection& db,
                                                           const std::string& id,
                                                           const std::vector<ParsedLink>& links) {
  for (const ParsedLink& link : links) {
    if (link.embed && is_attachment_extension(link.target)) continue;
    auto insert = db.prepare(
        "INSERT INTO links (src_note_id, dst_note_id, dst_path_raw, link_text, position) "
        "VALUES (?1, NULL, ?2, ?3, ?4)");
    if (!insert) return std::unexpected(insert.error());
    insert->bind(1, id).bind(2, link.target).bind(3, link.text)
        .bind(4, static_cast<std::int64_t>(link.position));
    if (auto done = insert->run(); !done) return done;
  }
  return {};
}

// A link about to be written: the note holding it, the link, and its answer when known.
struct LinkToWrite {
  const std::string* source;
  const ParsedLink* link;
  std::optional<std::string> destination;
};

// Writes the rows in their order, in as few statements as can be: a statement on `links` fires
// the link key triggers, so SQLite copies every page it changes to the sub-journal first; one
// statement per link copied several pages per link (gigabytes for a note of 200,000 links), one
// statement for them all copies each page once. SQLite's JSON functions end a text at an escaped
// NUL, so a row holding one goes in on its own between the runs of the others.
std::expected<void, base::Failure> insert_link_rows(base::Connection& db,
                                                    const std::vector<LinkToWrite>& rows) {
  json::Writer run;
  std::size_t in_run = 0;
  auto insert_run = [&]() -> std::expected<void, base::Failure> {
    if (in_run == 0) return {};
    run.end_array();
    auto insert = db.prepare(
        "INSERT INTO links (src_note_id, dst_note_id, dst_path_raw, link_text, position) "
        "SELECT row.value ->> 0, row.value ->> 4, row.value ->> 1, row.value ->> 2, row.value ->> 3 "
        "FROM json_each(?1) AS row ORDER BY row.key");
    if (!insert) return std::unexpected(insert.error());
    auto done = insert->bind(1, run.text()).run();
    run = json::Writer();
    in_run = 0;
    return done;
  };
  for (const LinkToWrite& row : rows) {
    const ParsedLink& link = *row.link;
    const auto position = static_cast<std::int64_t>(link.position);
    if (holds_nul(*row.source) || holds_nul(link.target) || holds_nul(link.text) ||
        (row.destination && holds_nul(*row.destination))) {
      if (auto done = insert_run(); !done) return done;
      auto insert = db.prepare(
          "INSERT INTO links (src_note_id, dst_note_id, dst_path_raw, link_text, position) "
          "VALUES (?1, ?2, ?3, ?4, ?5)");
      if (!insert) return std::unexpected(insert.error());
      insert->bind(1, *row.source).bind(2, row.destination).bind(3, link.target)
          .bind(4, link.text).bind(5, position);
      if (auto done = insert->run(); !done) return done;
      continue;
    }
    if (in_run++ == 0) run.begin_array();
    run.begin_array();
    run.string(*row.source);
    run.string(link.target);
    run.string(link.text);
    run.integer(position);
    if (row.destination) {
      run.string(*row.destination);
    } else {
      run.null();
    }
    run.end_array();
  }
  return insert_run();
}

// The note's stored links, in the note's order, without a target: while the key triggers are on
// `links`, in as few statements as can be (see `insert_link_rows`); without them, one plain
// insert per link.
std::expected<void, base::Failure> insert_links(base::Connection& db, const std::string& id,
                                                const std::vector<ParsedLink>& links) {
  if (links.empty()) return {};
  auto triggered = links_have_triggers(db);
  if (!triggered) return std::unexpected(triggered.error());
  if (!*triggered) return insert_links_one_by_one(db, id, links);
  std::vector<LinkToWrite> rows;
  rows.reserve(links.size());
  for (const ParsedLink& link : links) {
    if (!(link.embed && is_attachment_extension(link.target))) rows.push_back({&id, &link, {}});
  }
  return insert_link_rows(db, rows);
}

// True when the note's stored links are, in order, the rows `insert_links` would write for
// `links`. A save that leaves them so keeps its rows: deleting and writing them again costs the
// save several statements and the re-resolution one more write per link, for the same answers.
std::expected<bool, base::Failure> stored_links_match(base::Connection& db, const std::string& id,
                                                      const std::vector<ParsedLink>& links) {
  auto query = db.prepare(
      "SELECT dst_path_raw, link_text, position FROM links WHERE src_note_id = ?1 ORDER BY id");
  if (!query) return std::unexpected(query.error());
  query->bind(1, id);
  auto next = links.begin();
  auto skip_attachments = [&] {
    while (next != links.end() && next->embed && is_attachment_extension(next->target)) ++next;
  };
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    skip_attachments();
    if (!*row) return next == links.end();
    if (next == links.end()) return false;
    auto target = query->optional_text_view(0);
    auto text = query->optional_text_view(1);
    auto position = query->optional_integer(2);
    if (!target || !text || !position || !*target || !*text || !*position ||
        **target != next->target || **text != next->text ||
        **position != static_cast<std::int64_t>(next->position)) {
      return false;
    }
    ++next;
  }
}

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

const char* io_kind_name(IoKind kind) {
  switch (kind) {
    case IoKind::NotFound: return "NotFound";
    case IoKind::PermissionDenied: return "PermissionDenied";
    case IoKind::InvalidData: return "InvalidData";
    case IoKind::Other: return "Other";
    case IoKind::IsADirectory: return "IsADirectory";
    case IoKind::Interrupted: return "Interrupted";
  }
  return "Other";
}

IoKind io_kind_for_errno(int error_number) {
  switch (error_number) {
    case ENOENT: return IoKind::NotFound;
    case EACCES:
    case EPERM: return IoKind::PermissionDenied;
    case EISDIR: return IoKind::IsADirectory;
    case EINTR: return IoKind::Interrupted;
    default: return IoKind::Other;
  }
}

bool is_attachment_extension(std::string_view target) {
  target = base::trim_white_space(target);
  std::size_t slash = target.rfind('/');
  if (slash != std::string_view::npos) target.remove_prefix(slash + 1);
  std::size_t dot = target.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = base::ascii_lower(target.substr(dot + 1));
  for (std::string_view known : kAttachmentExtensions) {
    if (extension == known) return true;
  }
  return false;
}

std::expected<std::string, std::string> new_note_id() {
  auto uuid = platform::random_uuid_v4();
  if (!uuid) return std::unexpected(uuid.error());
  return platform::uuid_hyphenated(*uuid);
}

std::expected<std::int64_t, base::Failure> find_tag_id(base::Connection& db,
                                                       const std::string& name) {
  auto query = db.prepare("SELECT id FROM tags WHERE name = ?1");
  if (!query) return std::unexpected(query.error());
  query->bind(1, name);
  auto row = query->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(base::Failure("Query returned no rows"));
  return query->column_int(0);
}

std::expected<PreparedNote, PrepareFailure> prepare_note_file(const std::filesystem::path& channel,
                                                              const std::filesystem::path& file) {
  auto start = Clock::now();
  PreparedNote note;
  note.file = file;
  auto relative = vaults::path_in_channel(file, channel);
  if (!relative) {
    return std::unexpected(PrepareFailure{base::Failure(std::move(relative.error())), {}, file,
                                          Clock::now() - start});
  }
  note.relative = std::move(*relative);
  note.fallback_title = fallback_title(file);

  // The note is examined and read through the folders opened from the root, never through a link
  // inside the channel, so a folder swapped for a link meanwhile cannot lead the read outside it.
  auto at = open_note_folder(channel, note.relative);
  if (!at) return std::unexpected(PrepareFailure{base::Failure(std::move(at.error())), IoKind::Other, file,
                                                 Clock::now() - start});
  auto info = platform::entry_status_at(at->folder.fd(), at->name);
  if (info && info->kind == platform::EntryKind::Link)
    return std::unexpected(PrepareFailure{base::Failure(std::string(vaults::kLinkRefused)), IoKind::Other, file,
                                          Clock::now() - start});
  if (!info || info->kind == platform::EntryKind::Missing || info->modified_ns < 0) {
    return std::unexpected(PrepareFailure{base::Failure("cannot read the file's modification time"),
                                          IoKind::Other, file, Clock::now() - start});
  }
  note.mtime = info->modified_ns / 1'000'000'000;
  note.size = info->size;
  if (note.size > kTitleOnlyAbove) {
    note.title_only = true;
    note.took = Clock::now() - start;
    return note;
  }

  auto read_start = Clock::now();
  auto text = read_note_text(*at);
  if (!text) {
    return std::unexpected(PrepareFailure{base::Failure(std::move(text.error().message)),
                                          text.error().kind, file, Clock::now() - start});
  }
  note.text = std::move(*text);
  note.hash = base::note_sha256_hex(note.text);
  note.read_parse = Clock::now() - read_start;
  note.took = Clock::now() - start;
  return note;
}

void parse_prepared_note(PreparedNote& note) {
  if (note.title_only || note.parsed) return;
  auto start = Clock::now();
  if (base::has_md_extension(note.file.native())) {
    note.parsed = parse_note(note.text, note.fallback_title);
  } else {
    // A note of another type (a script, say) is not markdown: its text is searched as it stands,
    // with no headings, tags or links read into it.
    note.parsed = ParsedNote{note.fallback_title, {}, {}, std::move(note.text), std::nullopt};
  }
  note.text = std::string();
  auto took = Clock::now() - start;
  note.read_parse += took;
  note.took += took;
}

namespace {

std::expected<UpsertOutcome, base::Failure> write_title_only(base::Connection& db,
                                                             const PreparedNote& note,
                                                             const std::string& id, bool fresh,
                                                             HeldRows* held) {
  index_log(LogLevel::Info,
            "[index] " + core::isolate_text(note.relative) + " is " +
                one_decimal(static_cast<double>(note.size) / 1'048'576.0) +
                " MB (> 10 MB cap): indexing title only, skipping body + links");
  if (auto row = upsert_note_row(db, id, fresh, note.relative, note.fallback_title, note.mtime,
                                 std::nullopt, std::nullopt);
      !row) {
    return std::unexpected(row.error());
  }
  if (held) {
    held->add(id, note.fallback_title, "");
  } else if (auto fts = write_fts_row(db, id, note.fallback_title, ""); !fts) {
    return std::unexpected(fts.error());
  }
  if (auto tags = run_with_id(db, "DELETE FROM note_tags WHERE note_id = ?1", id); !tags) {
    return std::unexpected(tags.error());
  }
  if (auto links = run_with_id(db, "DELETE FROM links WHERE src_note_id = ?1", id); !links) {
    return std::unexpected(links.error());
  }
  return UpsertOutcome{false, id};
}

// True when the stored row of `id` has this path and hash; its time is refreshed when it moved.
std::expected<bool, base::Failure> unchanged_shortcut(base::Connection& db, const PreparedNote& note,
                                                      const std::string& id) {
  auto query = db.prepare("SELECT path, sha256, mtime FROM notes WHERE id = ?1");
  if (!query) return std::unexpected(query.error());
  query->bind(1, id);
  auto row = query->step();
  if (!row) return std::unexpected(row.error());
  if (!*row || query->column_type(0) != SQLITE_TEXT || query->column_text(0) != note.relative ||
      query->column_type(1) != SQLITE_TEXT || query->column_text(1) != note.hash) {
    return false;
  }
  bool moved = query->is_null(2) || query->column_int(2) != note.mtime;
  if (moved) {
    auto touch = db.prepare("UPDATE notes SET mtime = ?1 WHERE id = ?2");
    if (!touch) return std::unexpected(touch.error());
    if (auto done = touch->bind(1, note.mtime).bind(2, id).run(); !done) {
      return std::unexpected(done.error());
    }
  }
  return true;
}

std::expected<UpsertOutcome, base::Failure> write_note_rows(base::Connection& db,
                                                            PreparedNote& note,
                                                            std::optional<std::string> note_id,
                                                            IndexTimings& timings,
                                                            bool check_unchanged,
                                                            HeldRows* held) {
  auto make_id = [&]() -> std::expected<std::string, std::string> {
    if (note_id) return *note_id;
    return new_note_id();
  };
  if (note.title_only) {
    auto id = make_id();
    if (!id) return std::unexpected(base::Failure(std::move(id.error())));
    return write_title_only(db, note, *id, !note_id, held);
  }

  if (note_id && check_unchanged) {
    auto check_start = Clock::now();
    auto unchanged = unchanged_shortcut(db, note, *note_id);
    if (!unchanged) return std::unexpected(unchanged.error());
    if (*unchanged) {
      timings.read_parse += note.read_parse + (Clock::now() - check_start);
      return UpsertOutcome{true, {}};
    }
  }

  parse_prepared_note(note);
  timings.read_parse += note.read_parse;
  ParsedNote& parsed = *note.parsed;

  auto write_start = Clock::now();
  auto id = make_id();
  if (!id) return std::unexpected(base::Failure(std::move(id.error())));
  // A just-made id (no `note_id` given) holds no row of any table yet: nothing to replace or clear.
  const bool fresh = !note_id;
  if (auto row = upsert_note_row(db, *id, fresh, note.relative, parsed.title, note.mtime, note.hash,
                                 parsed.frontmatter);
      !row) {
    return std::unexpected(row.error());
  }
  if (held) {
    held->add(*id, parsed.title, std::move(parsed.body));
  } else if (auto fts = write_fts_row(db, *id, parsed.title, parsed.body); !fts) {
    return std::unexpected(fts.error());
  }

  if (!fresh) {
    if (auto cleared = run_with_id(db, "DELETE FROM note_tags WHERE note_id = ?1", *id); !cleared) {
      return std::unexpected(cleared.error());
    }
  }
  for (const std::string& tag : parsed.tags) {
    auto add = db.prepare("INSERT OR IGNORE INTO tags (name) VALUES (?1)");
    if (!add) return std::unexpected(add.error());
    if (auto done = add->bind(1, tag).run(); !done) return std::unexpected(done.error());
    auto tag_id = find_tag_id(db, tag);
    if (!tag_id) return std::unexpected(tag_id.error());
    auto link = db.prepare("INSERT OR IGNORE INTO note_tags (note_id, tag_id) VALUES (?1, ?2)");
    if (!link) return std::unexpected(link.error());
    if (auto done = link->bind(1, *id).bind(2, *tag_id).run(); !done) {
      return std::unexpected(done.error());
    }
  }

  bool links_kept = false;
  if (!fresh) {
    auto kept = stored_links_match(db, *id, parsed.links);
    if (!kept) return std::unexpected(kept.error());
    links_kept = *kept;
    if (!links_kept) {
      if (auto cleared = run_with_id(db, "DELETE FROM links WHERE src_note_id = ?1", *id); !cleared) {
        return std::unexpected(cleared.error());
      }
    }
  }
  if (held) {
    if (links_kept) {
      held->keep_stored_links(*id);
    } else {
      held->add_links(*id, std::move(parsed.links));
    }
  } else if (!links_kept) {
    if (auto links = insert_links(db, *id, parsed.links); !links) {
      return std::unexpected(links.error());
    }
  }
  timings.sql += Clock::now() - write_start;
  return UpsertOutcome{false, *id};
}

std::expected<UpsertOutcome, base::Failure> write_prepared(
    base::Connection& db, std::expected<PreparedNote, PrepareFailure> prepared,
    std::optional<std::string> note_id, IndexTimings& timings, bool check_unchanged,
    HeldRows* held = nullptr) {
  if (!prepared) {
    if (prepared.error().kind) timings.read_failure_kind = prepared.error().kind;
    return std::unexpected(std::move(prepared.error().failure));
  }
  return write_note_rows(db, *prepared, std::move(note_id), timings, check_unchanged, held);
}

}  // namespace

std::expected<UpsertOutcome, base::Failure> write_prepared_note(
    base::Connection& db, std::expected<PreparedNote, PrepareFailure> prepared,
    std::optional<std::string> note_id, IndexTimings& timings, bool check_unchanged) {
  // The call counts from the start of the preparation, wherever that ran.
  SlowestGuard slowest{timings, prepared ? prepared->file : prepared.error().file,
                       Clock::now() - (prepared ? prepared->took : prepared.error().took)};
  return write_prepared(db, std::move(prepared), std::move(note_id), timings, check_unchanged);
}

std::expected<UpsertOutcome, base::Failure> upsert_note_file(
    base::Connection& db, const std::filesystem::path& channel, const std::filesystem::path& file,
    std::optional<std::string> note_id, IndexTimings& timings, bool check_unchanged) {
  SlowestGuard slowest{timings, file};
  return write_prepared(db, prepare_note_file(channel, file), std::move(note_id), timings,
                        check_unchanged);
}

std::expected<UpsertOutcome, base::Failure> upsert_note_file(
    base::Connection& db, const std::filesystem::path& channel, const std::filesystem::path& file,
    std::optional<std::string> note_id, IndexTimings& timings, bool check_unchanged,
    HeldRows& held) {
  SlowestGuard slowest{timings, file};
  return write_prepared(db, prepare_note_file(channel, file), std::move(note_id), timings,
                        check_unchanged, &held);
}

void HeldRows::add(std::string id, std::string title, std::string body) {
  bytes_ += title.size() + body.size();
  rows_.push_back({std::move(id), std::move(title), std::move(body), 0});
}

void HeldRows::add_links(const std::string& id, std::vector<ParsedLink> links) {
  auto [at, added] = links_at_.try_emplace(id, links_.size());
  if (added) {
    links_.emplace_back(id, std::move(links));
  } else {
    links_[at->second].second = std::move(links);
  }
}

void HeldRows::keep_stored_links(const std::string& id) {
  if (auto at = links_at_.find(id); at != links_at_.end()) links_[at->second].second.clear();
}

std::expected<void, base::Failure> HeldRows::write_links(base::Connection& db) {
  auto notes = std::move(links_);
  links_.clear();
  links_at_.clear();
  std::vector<LinkToWrite> rows;
  std::vector<std::string> targets;
  for (const auto& [id, links] : notes) {
    for (const ParsedLink& link : links) {
      if (link.embed && is_attachment_extension(link.target)) continue;
      rows.push_back({&id, &link, {}});
      targets.push_back(link.target);
    }
  }
  if (rows.empty()) return {};
  auto answers = answer_link_targets(db, targets);
  if (!answers) return std::unexpected(answers.error());
  if (*answers) {
    for (LinkToWrite& row : rows) {
      if (auto found = (*answers)->find(row.link->target); found != (*answers)->end()) {
        row.destination = found->second;
      }
    }
  }
  return insert_link_rows(db, rows);
}

std::expected<void, base::Failure> HeldRows::write(base::Connection& db) {
  if (auto links = write_links(db); !links) {
    rows_.clear();
    bytes_ = 0;
    return links;
  }
  std::vector<Row> rows = std::move(rows_);
  rows_.clear();
  bytes_ = 0;
  // A note written twice keeps its last row.
  std::vector<std::size_t> order;
  order.reserve(rows.size());
  {
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < rows.size(); ++i) last[rows[i].id] = i;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (last[rows[i].id] == i) order.push_back(i);
    }
  }
  for (std::size_t i : order) {
    auto rowid = note_rowid(db, rows[i].id);
    if (!rowid) return std::unexpected(rowid.error());
    rows[i].rowid = *rowid;
  }
  // The old rows go first, all of them, so that the inserts follow one another with no savepoint
  // (a DELETE on FTS5 sets one) between them.
  for (std::size_t i : order) {
    if (auto removed = remove_fts_row(db, rows[i].rowid); !removed) return removed;
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return rows[a].rowid < rows[b].rowid; });
  for (std::size_t i : order) {
    if (auto done = insert_fts_row(db, rows[i].rowid, rows[i].title, rows[i].body); !done) return done;
  }
  return {};
}

}  // namespace tavlen::index

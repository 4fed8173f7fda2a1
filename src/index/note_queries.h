// The index's read-only answers about one channel's notes: every note with its title, one note's
// indexed record with its tags, the links that reach a note, the tags with how many notes carry
// each, and where a wiki-link name leads. Also the JSON forms the note commands answer.
//
// Reads `notes`, `note_former_paths`, `tags`, `note_tags` and `links`; writes nothing and opens no
// transaction. Takes no lock: the caller holds the channel's index lock for the whole call. A
// failing statement or row answers SQLite's own text; no partial answer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.h"
#include "index/rows.h"
#include "records/file_records.h"

namespace tavlen::index {

inline constexpr std::int64_t kTagListLimit = 500;

// One note's indexed record. A NULL title or sha256 reads as ""; a NULL frontmatter stays none.
struct NoteMeta {
  std::string id;
  std::string path;
  std::string title;
  std::int64_t mtime = 0;
  std::string sha256;
  std::optional<std::string> frontmatter;
  std::vector<std::string> tags;  // by name, byte order
};

// The answer of `list_note_titles`: every note as {"id","path","title"}, by title in byte order
// (NULL titles first, as ""), written while the rows are stepped, without keeping a row.
std::expected<std::string, std::string> read_note_titles_json(base::Connection& db);

// The same list in columns, a little over half the bytes on a large channel:
//   {"folders":[…],"folder":[…],"names":[…],"ids":[…],"titles":[…]}
// Note i is at folders[folder[i]] + "/" + names[i] (names[i] alone where the folder is ""), with
// the id ids[i] and the title titles[i], or 0 where the title is the file name without its last
// extension (a last "." with something after it). Each folder is listed once, in order of use.
std::expected<std::string, std::string> read_note_title_columns_json(base::Connection& db);

// The note whose stored path equals `path` exactly, or none. A NULL or non-integer mtime fails.
std::expected<std::optional<NoteMeta>, std::string> read_note_meta(base::Connection& db,
                                                                   std::string_view path);

// One entry per resolved link whose target is `note_id`, by the linking note's title.
std::expected<std::vector<BacklinkRow>, std::string> read_backlinks(base::Connection& db,
                                                                    std::string_view note_id);

// Tags by count, highest first, then name; tags no note carries any more count 0. At most `limit`.
std::expected<std::vector<TagCount>, std::string> read_tag_counts(base::Connection& db,
                                                                  std::int64_t limit);

// Resolves `name` as link re-resolution resolves a stored link target: over the channel's notes
// that share its final key, with a channel's own scope. A name without keys is broken without a
// database read. Those notes are found through the connection's key tables (made on first use,
// never written to the file) while they hold every row; otherwise every note is read.
std::expected<records::WikilinkResolution, std::string> resolve_wikilink_name(base::Connection& db,
                                                                              std::string_view name);

// ---- Answers: compact JSON, keys in record order ----

std::string note_meta_json(const std::optional<NoteMeta>& meta);  // null for none
std::string backlinks_json(const std::vector<BacklinkRow>& links);
std::string tag_counts_json(const std::vector<TagCount>& tags);

}  // namespace tavlen::index

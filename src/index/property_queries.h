// Read-only answers about the notes' properties (the metadata block kept as JSON text in
// `notes.frontmatter`) for the property pickers and the Bases views. The stored text is parsed
// again on every call; a text that does not parse counts as no properties, silently. Nothing is
// cached or written.
//
// Locks: none of its own; the caller holds the channel's index lock from the first statement to
// the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.h"
#include "core/call.h"
#include "json/value.h"

namespace tavlen::index {

// A top-level property key and the number of notes whose properties hold it.
struct PropertyKeyCount {
  std::string key;
  std::int64_t count = 0;
};

// Every note as a Bases view sees it, kept in a few flat buffers rather than strings per note: the
// answer is written from them in one pass.
struct BaseNotes {
  // The notes' places below in ascending byte order of the path: the answer's order.
  std::vector<std::uint32_t> order;
  // Per note, in the order they were read: where its head starts in `heads` (the JSON text up to
  // and with `"links":`, its path and stored properties already written) and its mtime (0 when
  // not stored).
  std::string heads;
  std::vector<std::size_t> head_at;  // one entry per note and a last one at heads.size()
  std::vector<std::int64_t> mtimes;
  // Raw link targets (repeats kept, in position order) and tag names (ascending byte order), their
  // bytes in `texts`; each note's run of either starts at `link_at[i]` / `tag_at[i]`.
  struct Text {
    std::size_t at = 0;
    std::size_t size = 0;
  };
  std::string texts;
  std::vector<Text> links;
  std::vector<Text> tags;
  std::vector<std::size_t> link_at;  // one entry per note and a last one at links.size()
  std::vector<std::size_t> tag_at;   // likewise for tags

  std::size_t size() const { return mtimes.size(); }
  std::string_view text(Text t) const { return std::string_view(texts).substr(t.at, t.size); }
};

// Every stored properties text that parses, in the database's row order, whatever its kind.
std::expected<std::vector<json::Value>, base::Failure> read_note_properties(base::Connection& db);

// Each top-level key of the object-valued properties with the number of notes holding it, most
// used first, equal counts in ascending byte order of the key.
std::expected<std::vector<PropertyKeyCount>, base::Failure> count_property_keys(base::Connection& db);

// The distinct texts found under `key` (a list opened one level; strings trimmed and dropped when
// blank; numbers and booleans as their JSON text; anything else dropped), collecting stops at
// `limit` texts in row order; answered in ascending byte order.
std::expected<std::vector<std::string>, base::Failure> collect_property_values(
    base::Connection& db, const std::string& key, std::size_t limit);

// Every note in ascending byte order of its path, with three statements in all.
std::expected<BaseNotes, base::Failure> read_base_notes(base::Connection& db);

std::string property_key_counts_json(const std::vector<PropertyKeyCount>& counts);
// Properties written with their object keys in ascending byte order.
std::string base_notes_json(const BaseNotes& notes);

// The commands `list_property_keys` {expectedEpoch?}, `list_property_values` {key, expectedEpoch?}
// (at most 200 values) and `list_base_notes` {expectedEpoch?}, on the foreground channel.
void list_property_keys_command(core::Call call, core::Managed& app);
void list_property_values_command(core::Call call, core::Managed& app);
void list_base_notes_command(core::Call call, core::Managed& app);

}  // namespace tavlen::index

#include "index/property_queries.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/unicode_text.h"
#include "core/args.h"
#include "index/index_db.h"
#include "json/reader.h"
#include "json/tokenizer.h"
#include "json/record.h"
#include "json/writer.h"
#include "vaults/channel_call.h"

namespace tavlen::index {

namespace {

constexpr std::size_t kValuesLimit = 200;

// A value under a property key as a text, or nothing when it gives none.
std::optional<std::string> value_text(const json::Value& item) {
  if (auto text = item.as_string()) {
    std::string_view trimmed = base::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  if (item.is_number()) return json::write_compact(item);
  if (auto flag = item.as_bool()) return std::string(*flag ? "true" : "false");
  return std::nullopt;
}

// Runs `sql` and hands each row to `read`, which answers its own failure or nothing.
template <class Read>
std::expected<void, base::Failure> each_row(base::Connection& db, const char* sql, Read read) {
  auto query = db.prepare(sql);
  if (!query) return std::unexpected(query.error());
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    if (auto done = read(*query); !done) return done;
  }
}

// True when `text` is exactly one JSON value: its syntax checked without building the value.
bool is_json_text(std::string_view text) {
  json::Tokenizer tokens(text);
  return tokens.skip_value() && tokens.finish();
}

template <class Value, class Body, class Shape>
void answer_foreground(core::Call call, core::Managed& app, Body body, Shape shape) {
  vaults::answer_on_channel<IndexDb>(
      std::move(call), app, vaults::PinArgs::epoch_only, kIndexNotOpen,
      [body = std::move(body)](const std::filesystem::path&, IndexDb& db) -> std::expected<Value, std::string> {
        auto answer = body(db.connection);
        if (!answer) return std::unexpected(answer.error().text);
        return std::move(*answer);
      },
      std::move(shape));
}

// One link or tag row kept for a note: the note's place in path order, the link's position (0 for
// a tag) and its text in the texts buffer.
struct KeptRow {
  std::uint32_t note;
  std::int64_t position;
  BaseNotes::Text text;
};

// The rows grouped by note, each note's rows in the order they came; `at` gets each note's first
// row and a last entry at the end.
std::vector<KeptRow> group_by_note(const std::vector<KeptRow>& rows, std::size_t notes,
                                   std::vector<std::size_t>& at) {
  at.assign(notes + 1, 0);
  for (const KeptRow& row : rows) ++at[row.note + 1];
  for (std::size_t i = 0; i < notes; ++i) at[i + 1] += at[i];
  std::vector<std::size_t> next(at.begin(), at.end() - 1);
  std::vector<KeptRow> grouped(rows.size());
  for (const KeptRow& row : rows) grouped[next[row.note]++] = row;
  return grouped;
}

}  // namespace

std::expected<std::vector<json::Value>, base::Failure> read_note_properties(base::Connection& db) {
  std::vector<json::Value> out;
  auto done = each_row(db, "SELECT frontmatter FROM notes WHERE frontmatter IS NOT NULL",
                       [&](base::Query& row) -> std::expected<void, base::Failure> {
                         auto text = row.text(0);
                         if (!text) return std::unexpected(text.error());
                         if (auto parsed = json::parse(*text)) out.push_back(std::move(*parsed));
                         return {};
                       });
  if (!done) return std::unexpected(done.error());
  return out;
}

std::expected<std::vector<PropertyKeyCount>, base::Failure> count_property_keys(base::Connection& db) {
  auto properties = read_note_properties(db);
  if (!properties) return std::unexpected(properties.error());
  std::unordered_map<std::string, std::int64_t> counts;
  for (const json::Value& value : *properties) {
    if (const auto* object = value.as_object()) {
      for (const json::Member& member : *object) ++counts[member.key];
    }
  }
  std::vector<PropertyKeyCount> out;
  out.reserve(counts.size());
  for (auto& [key, count] : counts) out.push_back({key, count});
  std::sort(out.begin(), out.end(), [](const PropertyKeyCount& a, const PropertyKeyCount& b) {
    return a.count != b.count ? a.count > b.count : a.key < b.key;
  });
  return out;
}

std::expected<std::vector<std::string>, base::Failure> collect_property_values(
    base::Connection& db, const std::string& key, std::size_t limit) {
  auto properties = read_note_properties(db);
  if (!properties) return std::unexpected(properties.error());
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](const json::Value& item) {
    auto text = value_text(item);
    if (text && seen.insert(*text).second) out.push_back(std::move(*text));
    return out.size() >= limit;
  };
  bool full = limit == 0;
  for (const json::Value& value : *properties) {
    if (full) break;
    const json::Value* under = value.is_object() ? value.find(key) : nullptr;
    if (under == nullptr) continue;
    if (const auto* items = under->as_array()) {
      for (const json::Value& item : *items) {
        if ((full = add(item))) break;
      }
    } else {
      full = add(*under);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::expected<BaseNotes, base::Failure> read_base_notes(base::Connection& db) {
  // The notes first, in their stored order (a plain scan of the table, no lookup per row through
  // the path index), each written at once as the start of its answer object (path and stored
  // properties); they are put in path order afterwards, which is total since paths are unique.
  // Links and tags then join them by note id and are grouped per note. Those two tables are read
  // in their stored order too, which mostly follows the notes' own; a note whose links came out of
  // position order has them put in order afterwards. Every text goes into a flat buffer, never a
  // string per row. The stored properties are canonical JSON written by the indexer: their syntax
  // is checked and the text passed on as it stands, never read into values and written again.
  BaseNotes out;
  std::string ids;
  std::vector<std::size_t> id_at;
  std::string paths;
  std::vector<std::size_t> path_at;
  auto notes = each_row(
      db, "SELECT id, path, frontmatter, mtime FROM notes",
      [&](base::Query& row) -> std::expected<void, base::Failure> {
        auto id = row.text_view(0);
        if (!id) return std::unexpected(id.error());
        auto path = row.text_view(1);
        if (!path) return std::unexpected(path.error());
        auto frontmatter = row.optional_text_view(2);
        if (!frontmatter) return std::unexpected(frontmatter.error());
        auto mtime = row.optional_integer(3);
        if (!mtime) return std::unexpected(mtime.error());
        out.head_at.push_back(out.heads.size());
        out.heads += "{\"path\":";
        json::append_string(out.heads, *path);
        out.heads += ",\"frontmatter\":";
        if (*frontmatter && is_json_text(**frontmatter)) {
          out.heads += **frontmatter;
        } else {
          out.heads += "null";
        }
        out.heads += ",\"links\":";
        out.mtimes.push_back(mtime->value_or(0));
        id_at.push_back(ids.size());
        ids += *id;
        path_at.push_back(paths.size());
        paths += *path;
        return {};
      });
  if (!notes) return std::unexpected(notes.error());
  const std::size_t count = out.mtimes.size();
  out.head_at.push_back(out.heads.size());
  id_at.push_back(ids.size());
  path_at.push_back(paths.size());
  auto id_of = [&](std::size_t i) { return std::string_view(ids).substr(id_at[i], id_at[i + 1] - id_at[i]); };
  auto path_of = [&](std::size_t i) {
    return std::string_view(paths).substr(path_at[i], path_at[i + 1] - path_at[i]);
  };
  out.order.resize(count);
  for (std::size_t i = 0; i < count; ++i) out.order[i] = static_cast<std::uint32_t>(i);
  std::sort(out.order.begin(), out.order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return path_of(a) < path_of(b); });

  // Views into `ids`, which no longer grows; the first note of an id wins, as a unique column has it.
  std::unordered_map<std::string_view, std::uint32_t> place;
  place.reserve(count);
  for (std::size_t i = 0; i < count; ++i) place.emplace(id_of(i), static_cast<std::uint32_t>(i));
  constexpr std::uint32_t kNone = std::uint32_t(-1);
  // Rows of one note mostly come together, and often in the notes' stored order: the last note
  // found and the one after it are tried before the map.
  auto finder = [&, at = kNone](std::string_view id) mutable {
    if (at != kNone && id_of(at) == id) return at;
    if (at != kNone && at + 1 < count && id_of(at + 1) == id) return ++at;
    auto found = place.find(id);
    at = found == place.end() ? kNone : found->second;
    return at;
  };
  auto keep_text = [&](std::string_view text) {
    BaseNotes::Text kept{out.texts.size(), text.size()};
    out.texts += text;
    return kept;
  };

  // Each link in row order; a note is marked when a position comes lower than the one before it.
  std::vector<KeptRow> rows;
  std::vector<std::int64_t> last_position(count, std::numeric_limits<std::int64_t>::min());
  std::vector<bool> unordered(count, false);
  auto find_link_note = finder;
  auto linked = each_row(db, "SELECT src_note_id, position, dst_path_raw FROM links",
                         [&](base::Query& row) -> std::expected<void, base::Failure> {
                           auto id = row.text_view(0);
                           if (!id) return std::unexpected(id.error());
                           auto target = row.optional_text_view(2);
                           if (!target) return std::unexpected(target.error());
                           const std::uint32_t at = find_link_note(*id);
                           if (at == kNone || !*target) return {};
                           const std::int64_t position = row.column_int(1);
                           if (position < last_position[at]) unordered[at] = true;
                           last_position[at] = position;
                           rows.push_back({at, position, keep_text(**target)});
                           return {};
                         });
  if (!linked) return std::unexpected(linked.error());
  std::vector<KeptRow> grouped = group_by_note(rows, count, out.link_at);
  for (std::size_t i = 0; i < count; ++i) {
    if (!unordered[i]) continue;
    std::stable_sort(grouped.begin() + static_cast<std::ptrdiff_t>(out.link_at[i]),
                     grouped.begin() + static_cast<std::ptrdiff_t>(out.link_at[i + 1]),
                     [](const KeptRow& a, const KeptRow& b) { return a.position < b.position; });
  }
  out.links.reserve(grouped.size());
  for (const KeptRow& row : grouped) out.links.push_back(row.text);

  rows.clear();
  auto find_tag_note = finder;
  auto tagged = each_row(db, "SELECT nt.note_id, t.name FROM note_tags nt JOIN tags t ON t.id = nt.tag_id",
                         [&](base::Query& row) -> std::expected<void, base::Failure> {
                           auto id = row.text_view(0);
                           if (!id) return std::unexpected(id.error());
                           auto name = row.optional_text_view(1);
                           if (!name) return std::unexpected(name.error());
                           const std::uint32_t at = find_tag_note(*id);
                           if (at != kNone && *name) rows.push_back({at, 0, keep_text(**name)});
                           return {};
                         });
  if (!tagged) return std::unexpected(tagged.error());
  grouped = group_by_note(rows, count, out.tag_at);
  out.tags.reserve(grouped.size());
  for (const KeptRow& row : grouped) out.tags.push_back(row.text);
  auto by_name = [&](BaseNotes::Text a, BaseNotes::Text b) { return out.text(a) < out.text(b); };
  for (std::size_t i = 0; i < count; ++i) {
    auto first = out.tags.begin() + static_cast<std::ptrdiff_t>(out.tag_at[i]);
    auto last = out.tags.begin() + static_cast<std::ptrdiff_t>(out.tag_at[i + 1]);
    if (!std::is_sorted(first, last, by_name)) std::sort(first, last, by_name);
  }
  return out;
}

std::string property_key_counts_json(const std::vector<PropertyKeyCount>& counts) {
  json::Writer w;
  w.begin_array();
  for (const PropertyKeyCount& row : counts) {
    w.begin_object();
    w.key("key");
    w.string(row.key);
    w.key("count");
    w.integer(row.count);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string base_notes_json(const BaseNotes& notes) {
  // Written by hand rather than through json::Writer: each note's start is already JSON text.
  std::string out;
  auto strings = [&](const std::vector<BaseNotes::Text>& list, std::size_t first, std::size_t last) {
    out += '[';
    for (std::size_t i = first; i < last; ++i) {
      if (i > first) out += ',';
      json::append_string(out, notes.text(list[i]));
    }
    out += ']';
  };
  // The answer's size known closely beforehand, so the text grows once at most.
  const std::size_t count = notes.size();
  std::size_t size = 2 + notes.heads.size() + notes.texts.size() + 3 * (notes.links.size() + notes.tags.size()) +
                     40 * count;
  out.reserve(size + size / 16);
  out += '[';
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = notes.order[k];
    if (k > 0) out += ',';
    out.append(notes.heads, notes.head_at[i], notes.head_at[i + 1] - notes.head_at[i]);
    strings(notes.links, notes.link_at[i], notes.link_at[i + 1]);
    out += ",\"tags\":";
    strings(notes.tags, notes.tag_at[i], notes.tag_at[i + 1]);
    out += ",\"mtime\":";
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, notes.mtimes[i]).ptr);
    out += '}';
  }
  out += ']';
  return out;
}

void list_property_keys_command(core::Call call, core::Managed& app) {
  answer_foreground<std::vector<PropertyKeyCount>>(
      std::move(call), app, [](base::Connection& db) { return count_property_keys(db); },
      [](const std::vector<PropertyKeyCount>& counts) { return property_key_counts_json(counts); });
}

void list_property_values_command(core::Call call, core::Managed& app) {
  auto key = core::arg<std::string>(call, "key");
  if (!key) return call.responder.error(std::move(key.error()));
  answer_foreground<std::vector<std::string>>(
      std::move(call), app,
      [key = std::move(*key)](base::Connection& db) { return collect_property_values(db, key, kValuesLimit); },
      [](const std::vector<std::string>& values) { return json::write_text(values); });
}

void list_base_notes_command(core::Call call, core::Managed& app) {
  answer_foreground<BaseNotes>(
      std::move(call), app, [](base::Connection& db) { return read_base_notes(db); },
      [](const BaseNotes& notes) { return base_notes_json(notes); });
}

}  // namespace tavlen::index

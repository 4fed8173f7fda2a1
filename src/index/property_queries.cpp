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
void answer_foreground(core::Call& call, core::Managed& app, Body body, Shape shape) {
  vaults::answer_on_channel<IndexDb>(
      call, app, vaults::PinArgs::epoch_only, kIndexNotOpen,
      [&](const std::filesystem::path&, IndexDb& db) -> std::expected<Value, std::string> {
        auto answer = body(db.connection);
        if (!answer) return std::unexpected(answer.error().text);
        return std::move(*answer);
      },
      shape);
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

std::expected<std::vector<BaseNote>, base::Failure> read_base_notes(base::Connection& db) {
  // The notes first, in path order; links and tags then join them by note id. Those two tables are
  // read in their stored order (no sort over the whole table); a note whose links came out of
  // position order has them put in order afterwards. Ids are read as views of the row (no copy per
  // row). The stored properties are canonical JSON written by the indexer: their syntax is checked
  // and the text passed on as it stands, never read into values and written again.
  std::vector<BaseNote> out;
  std::vector<std::string> ids;
  auto notes = each_row(
      db, "SELECT id, path, frontmatter, mtime FROM notes ORDER BY path",
      [&](base::Query& row) -> std::expected<void, base::Failure> {
        auto id = row.text(0);
        if (!id) return std::unexpected(id.error());
        auto path = row.text(1);
        if (!path) return std::unexpected(path.error());
        auto frontmatter = row.optional_text_view(2);
        if (!frontmatter) return std::unexpected(frontmatter.error());
        auto mtime = row.optional_integer(3);
        if (!mtime) return std::unexpected(mtime.error());
        BaseNote& note = out.emplace_back();
        note.path = std::move(*path);
        note.mtime = mtime->value_or(0);
        if (*frontmatter && is_json_text(**frontmatter)) note.frontmatter.assign(**frontmatter);
        ids.push_back(std::move(*id));
        return {};
      });
  if (!notes) return std::unexpected(notes.error());

  // Views into `ids`, which no longer grows; the first note of an id wins, as a unique column has it.
  std::unordered_map<std::string_view, std::size_t> place;
  place.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) place.emplace(ids[i], i);
  constexpr std::size_t kNone = std::size_t(-1);
  // Rows of one note mostly come together, and often in the notes' order: the last note found and
  // the one after it are tried before the map.
  auto finder = [&, at = kNone](std::string_view id) mutable {
    if (at != kNone && ids[at] == id) return at;
    if (at != kNone && at + 1 < ids.size() && ids[at + 1] == id) return ++at;
    auto found = place.find(id);
    at = found == place.end() ? kNone : found->second;
    return at;
  };

  // Each link's note and position, in row order; a note is marked when a position comes lower
  // than the one before it.
  std::vector<std::pair<std::size_t, std::int64_t>> slots;
  std::vector<std::int64_t> last_position(out.size(), std::numeric_limits<std::int64_t>::min());
  std::vector<bool> unordered(out.size(), false);
  bool any_unordered = false;
  auto find_link_note = finder;
  auto linked = each_row(db, "SELECT src_note_id, position, dst_path_raw FROM links",
                         [&](base::Query& row) -> std::expected<void, base::Failure> {
                           auto id = row.text_view(0);
                           if (!id) return std::unexpected(id.error());
                           auto target = row.optional_text_view(2);
                           if (!target) return std::unexpected(target.error());
                           const std::size_t at = find_link_note(*id);
                           if (at == kNone || !*target) return {};
                           const std::int64_t position = row.column_int(1);
                           if (position < last_position[at]) any_unordered = unordered[at] = true;
                           last_position[at] = position;
                           out[at].links.emplace_back(**target);
                           slots.emplace_back(at, position);
                           return {};
                         });
  if (!linked) return std::unexpected(linked.error());
  if (any_unordered) {
    std::unordered_map<std::size_t, std::vector<std::int64_t>> positions;
    for (const auto& [at, position] : slots) {
      if (unordered[at]) positions[at].push_back(position);
    }
    for (auto& [at, mine] : positions) {
      std::vector<std::pair<std::int64_t, std::string>> sorted;
      sorted.reserve(mine.size());
      for (std::size_t i = 0; i < mine.size(); ++i) sorted.emplace_back(mine[i], std::move(out[at].links[i]));
      std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t i = 0; i < mine.size(); ++i) out[at].links[i] = std::move(sorted[i].second);
    }
  }

  auto find_tag_note = finder;
  auto tagged = each_row(db, "SELECT nt.note_id, t.name FROM note_tags nt JOIN tags t ON t.id = nt.tag_id",
                         [&](base::Query& row) -> std::expected<void, base::Failure> {
                           auto id = row.text_view(0);
                           if (!id) return std::unexpected(id.error());
                           auto name = row.optional_text_view(1);
                           if (!name) return std::unexpected(name.error());
                           const std::size_t at = find_tag_note(*id);
                           if (at != kNone && *name) out[at].tags.emplace_back(**name);
                           return {};
                         });
  if (!tagged) return std::unexpected(tagged.error());
  for (BaseNote& note : out) {
    if (!std::is_sorted(note.tags.begin(), note.tags.end())) std::sort(note.tags.begin(), note.tags.end());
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

std::string base_notes_json(const std::vector<BaseNote>& notes) {
  // Written by hand rather than through json::Writer so that the stored properties text goes in
  // as it stands.
  std::string out;
  auto strings = [&](const std::vector<std::string>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ',';
      json::append_string(out, list[i]);
    }
    out += ']';
  };
  // The answer's size known closely beforehand, so the text grows once or twice, not per note.
  std::size_t size = 2;
  for (const BaseNote& note : notes) {
    size += 72 + note.path.size() + note.frontmatter.size();
    for (const std::string& link : note.links) size += link.size() + 3;
    for (const std::string& tag : note.tags) size += tag.size() + 3;
  }
  out.reserve(size + size / 16);
  out += '[';
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const BaseNote& note = notes[i];
    out += i == 0 ? "{\"path\":" : ",{\"path\":";
    json::append_string(out, note.path);
    out += ",\"frontmatter\":";
    out += note.frontmatter;
    out += ",\"links\":";
    strings(note.links);
    out += ",\"tags\":";
    strings(note.tags);
    out += ",\"mtime\":";
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, note.mtime).ptr);
    out += '}';
  }
  out += ']';
  return out;
}

void list_property_keys_command(core::Call call, core::Managed& app) {
  answer_foreground<std::vector<PropertyKeyCount>>(
      call, app, [](base::Connection& db) { return count_property_keys(db); },
      [](const std::vector<PropertyKeyCount>& counts) { return property_key_counts_json(counts); });
}

void list_property_values_command(core::Call call, core::Managed& app) {
  auto key = core::arg<std::string>(call, "key");
  if (!key) return call.responder.error(std::move(key.error()));
  answer_foreground<std::vector<std::string>>(
      call, app, [&](base::Connection& db) { return collect_property_values(db, *key, kValuesLimit); },
      [](const std::vector<std::string>& values) { return json::write_text(values); });
}

void list_base_notes_command(core::Call call, core::Managed& app) {
  answer_foreground<std::vector<BaseNote>>(
      call, app, [](base::Connection& db) { return read_base_notes(db); },
      [](const std::vector<BaseNote>& notes) { return base_notes_json(notes); });
}

}  // namespace tavlen::index

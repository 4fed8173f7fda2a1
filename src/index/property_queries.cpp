#include "index/property_queries.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/unicode_text.h"
#include "core/args.h"
#include "index/index_db.h"
#include "json/reader.h"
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

// Note id -> the second column's texts, in the statement's row order; NULL texts are skipped.
std::expected<std::unordered_map<std::string, std::vector<std::string>>, base::Failure> grouped(
    base::Connection& db, const char* sql) {
  std::unordered_map<std::string, std::vector<std::string>> out;
  auto done = each_row(db, sql, [&](base::Query& row) -> std::expected<void, base::Failure> {
    auto id = row.text(0);
    if (!id) return std::unexpected(id.error());
    auto text = row.optional_text(1);
    if (!text) return std::unexpected(text.error());
    if (*text) out[*id].push_back(std::move(**text));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

std::vector<std::string> take(std::unordered_map<std::string, std::vector<std::string>>& from,
                              const std::string& id) {
  auto found = from.find(id);
  if (found == from.end()) return {};
  return std::move(found->second);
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
  auto links = grouped(db, "SELECT src_note_id, dst_path_raw FROM links ORDER BY src_note_id, position");
  if (!links) return std::unexpected(links.error());
  auto tags = grouped(db,
                      "SELECT nt.note_id, t.name FROM note_tags nt JOIN tags t ON t.id = nt.tag_id "
                      "ORDER BY t.name");
  if (!tags) return std::unexpected(tags.error());

  std::vector<BaseNote> out;
  auto done = each_row(
      db, "SELECT id, path, frontmatter, mtime FROM notes ORDER BY path",
      [&](base::Query& row) -> std::expected<void, base::Failure> {
        auto id = row.text(0);
        if (!id) return std::unexpected(id.error());
        auto path = row.text(1);
        if (!path) return std::unexpected(path.error());
        auto frontmatter = row.optional_text(2);
        if (!frontmatter) return std::unexpected(frontmatter.error());
        auto mtime = row.optional_integer(3);
        if (!mtime) return std::unexpected(mtime.error());
        BaseNote note;
        note.path = std::move(*path);
        note.mtime = mtime->value_or(0);
        if (*frontmatter) {
          if (auto parsed = json::parse(**frontmatter)) note.frontmatter = std::move(*parsed);
        }
        note.links = take(*links, *id);
        note.tags = take(*tags, *id);
        out.push_back(std::move(note));
        return {};
      });
  if (!done) return std::unexpected(done.error());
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
  json::Writer w;
  auto strings = [&](const std::vector<std::string>& list) {
    w.begin_array();
    for (const std::string& s : list) w.string(s);
    w.end_array();
  };
  w.begin_array();
  for (const BaseNote& note : notes) {
    w.begin_object();
    w.key("path");
    w.string(note.path);
    w.key("frontmatter");
    w.value(note.frontmatter, true);
    w.key("links");
    strings(note.links);
    w.key("tags");
    strings(note.tags);
    w.key("mtime");
    w.integer(note.mtime);
    w.end_object();
  }
  w.end_array();
  return w.take();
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

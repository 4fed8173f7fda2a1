/*
 * Answers yes or no about a `.context` folder from its kind, its `config.json` and the head of its
 * `index.sqlite`. The tests lean different ways in doubt: `is_app_context` needs positive
 * evidence, while `is_synced_channel_context` says true when it cannot tell, so a folder that may
 * be a live channel's is treated as one. `holds_channel_record` builds on the first and adds the
 * unclear cases. Each test looks at the disk afresh, so two answers about one folder can come from
 * different moments.
 */
#include "bring_in/channel_records.h"

#include <algorithm>
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/whole_file.h"
#include "json/reader.h"
#include "platform/beneath.h"
#include "platform/links.h"
#include "platform/utf8.h"

namespace tavlen::bring_in {

namespace {

using platform::EntryKind;

// The length is given because the last of the 16 bytes is a NUL, where a view made from the bare
// literal would stop.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

// One of these at the top level is enough for a record to count as this app's. The size must match
// the list: too large a number would leave empty keys at its end.
constexpr std::array<std::string_view, 13> kRecordKeys = {
    "organizationId", "serverVaultId", "docs",          "folders", "pushed",    "baseline", "authored",
    "detachedFrom",   "rejoin",        "accountUserId", "server",  "broughtIn", "lastLive"};

// What a look at a path found: its kind, or that the look failed for a reason other than not found.
struct Look {
  // When this is set `kind` still reads `Missing`, so test it first wherever a failed look and a
  // missing thing count differently.
  bool failed = false;
  EntryKind kind = EntryKind::Missing;
};

Look look(const std::filesystem::path& path, bool follow_links) {
  auto kind = platform::entry_kind(path, follow_links);
  if (!kind) return {true, EntryKind::Missing};
  return {false, *kind};
}

enum class ReadEnd { read, missing, failed };

// `text` is filled only when `end` is `read`.
struct Record {
  ReadEnd end = ReadEnd::failed;
  std::string text;
};

// The record of a `.context` folder as UTF-8 text; text that is not UTF-8 is a failed read.
Record read_record(const std::filesystem::path& context) {
  auto bytes = base::read_whole_file(context / "config.json");
  // Missing is kept apart from other failures because the tests treat them differently: no record
  // speaks against a synced channel, an unreadable one may belong to it.
  if (!bytes) {
    return {bytes.error().kind == base::FileReadFailure::Kind::missing ? ReadEnd::missing
                                                                       : ReadEnd::failed};
  }
  if (!platform::is_valid_utf8(*bytes)) return {ReadEnd::failed};
  return {ReadEnd::read, std::move(*bytes)};
}

std::optional<json::Value> parse_object(const std::string& text) {
  auto value = json::parse(text);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

// A key counts by being there, even with a null value.
bool holds_any_key(const json::Value& object) {
  return std::any_of(kRecordKeys.begin(), kRecordKeys.end(),
                     [&](std::string_view key) { return object.find(key) != nullptr; });
}

// For text that did not parse as an object. The quotes keep ordinary words from matching: a broken
// `{"docs": [` matches, the words `my docs` do not.
bool names_a_key_in_quotes(std::string_view text) {
  return std::any_of(kRecordKeys.begin(), kRecordKeys.end(), [&](std::string_view key) {
    return text.find("\"" + std::string(key) + "\"") != std::string_view::npos;
  });
}

// Only `broughtIn` of the channel record keys.
bool holds_only_the_mark(const json::Value& object) {
  if (!object.find("broughtIn")) return false;
  return std::none_of(kRecordKeys.begin(), kRecordKeys.end(), [&](std::string_view key) {
    return key != "broughtIn" && object.find(key) != nullptr;
  });
}

}  // namespace

bool has_sqlite_header(const std::filesystem::path& file) {
  Look at = look(file, false);
  if (at.failed || at.kind == EntryKind::Missing || at.kind == EntryKind::Folder ||
      at.kind == EntryKind::Link) {
    return false;
  }
  // A bare file name has no parent path, so the current folder is opened for it.
  auto folder = platform::open_folder(file.has_parent_path() ? file.parent_path() : ".");
  if (!folder) return false;
  auto head = base::read_whole_file_at(folder->fd(), file.filename().native(), kSqliteHeader.size());
  return head && *head == kSqliteHeader;
}

bool has_sqlite_index(const std::filesystem::path& folder) {
  return has_sqlite_header(folder / ".context" / "index.sqlite");
}

bool is_app_context(const std::filesystem::path& context) {
  Look at = look(context, false);
  if (at.failed || at.kind != EntryKind::Folder) return false;
  Record record = read_record(context);
  if (record.end == ReadEnd::read) {
    // `{}` is enough. A record that does not parse, or has only foreign keys, settles nothing, and
    // the index decides below.
    if (auto object = parse_object(record.text)) {
      if (object->as_object()->empty() || holds_any_key(*object)) return true;
    }
  }
  return has_sqlite_header(context / "index.sqlite");
}

bool is_synced_channel_context(const std::filesystem::path& context) {
  Look at = look(context, false);
  if (at.failed || at.kind == EntryKind::Link) return true;
  if (at.kind != EntryKind::Folder) return false;
  Record record = read_record(context);
  if (record.end == ReadEnd::missing) return false;
  if (record.end == ReadEnd::failed) return true;
  auto object = parse_object(record.text);
  if (!object) return true;
  // Null and "" fall through to `detachedFrom`. A value of another type, such as the number 7,
  // counts as an id.
  if (const json::Value* id = object->find("serverVaultId")) {
    if (auto text = id->as_string()) {
      if (!text->empty()) return true;
    } else if (!id->is_null()) {
      return true;
    }
  }
  const json::Value* detached = object->find("detachedFrom");
  return detached && !detached->is_null();
}

bool holds_channel_record(const std::filesystem::path& context) {
  Look at = look(context, false);
  if (!at.failed && at.kind == EntryKind::Folder) {
    Look index = look(context / "index.sqlite", true);
    bool nothing_at_index = index.failed || index.kind == EntryKind::Missing;
    // This exception must come first, because `is_app_context` would accept `broughtIn` alone.
    // Anything found at the index's place, even if it is no database, sends the record on to the
    // tests below.
    if (nothing_at_index) {
      Record record = read_record(context);
      if (record.end == ReadEnd::read) {
        auto object = parse_object(record.text);
        if (object && holds_only_the_mark(*object)) return false;
      }
    }
  }
  if (is_app_context(context)) return true;
  // `is_app_context` answers false for a link, a failed look and a plain file alike, so the kind
  // is looked at again to part them: the first two count as a record, the file does not.
  at = look(context, false);
  if (at.failed || at.kind == EntryKind::Link) return true;
  if (at.kind != EntryKind::Folder) return false;
  Record record = read_record(context);
  if (record.end == ReadEnd::missing) return false;
  if (record.end == ReadEnd::failed) return true;
  // An object that got this far has members but none of the channel keys, so it is foreign. Only
  // text that is not an object is searched for key names.
  if (parse_object(record.text)) return false;
  return names_a_key_in_quotes(record.text);
}

bool channel_record_unreadable(const std::filesystem::path& folder) {
  const std::filesystem::path context = folder / ".context";
  Look at = look(context, false);
  if (!at.failed && at.kind == EntryKind::Link) return true;
  Record record = read_record(context);
  if (record.end == ReadEnd::read) return !parse_object(record.text);
  if (record.end == ReadEnd::missing) return false;
  // The read also fails when `.context` is not a folder at all; the second look keeps that case
  // from counting.
  at = look(context, false);
  return !at.failed && at.kind == EntryKind::Folder;
}

bool holds_synced_channel(const std::filesystem::path& folder) {
  Look at = look(folder, true);
  if (at.failed) return true;
  if (at.kind != EntryKind::Folder) return false;
  return is_synced_channel_context(folder / ".context");
}

}  // namespace tavlen::bring_in

/*
 * Reads and writes the small JSON records under a folder's `.context`. Reading goes in stages: the
 * text must be valid UTF-8, a channel record must pass the key screen, and the recognised fields
 * must then say the folder is kept here. The functions for the whole mark and its members build on
 * that check, so they return nothing for a file that fails it. Both forms of write_context_record
 * end in the same atomic write and differ only in who takes the record lock.
 */
#include "workspaces/local_workspace_records.h"

#include <system_error>

#include "base/atomic_writer.h"
#include "base/whole_file.h"
#include "core/error.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/utf8.h"
#include "workspaces/channel_record_lock.h"

namespace tavlen::workspaces {

namespace {

std::optional<std::string> read_record_text(const std::filesystem::path& folder, std::string_view file) {
  auto bytes = base::read_whole_file(folder / ".context" / file);
  if (!bytes || !platform::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// The members whose presence, whatever their value, says the channel is in sync's hands.
constexpr std::string_view kSyncKeys[] = {"pushed",     "rejoin",       "server",        "folders",
                                          "baseline",   "authored",     "lastLive",      "detachedFrom",
                                          "serverVaultId", "accountUserId", "organizationId"};

// {"docs":{},"keptOnThisComputer":true} passes, while adding "server":null fails, because the
// key's presence is enough. An empty object passes too; it is the later check of
// `keptOnThisComputer` that turns it away.
bool passes_channel_screen(const json::Value& value) {
  const json::Value::Object* object = value.as_object();
  if (!object) return false;
  for (const auto& member : *object) {
    for (std::string_view key : kSyncKeys) {
      if (member.key == key) return false;
    }
    if (member.key == "docs") {
      const auto* docs = member.value.as_object();
      if (!docs || !docs->empty()) return false;
    }
    if (member.key == "broughtIn") {
      auto text = member.value.as_string();
      if (!text || text->empty()) return false;
    }
  }
  return true;
}

bool blank_or_absent(const std::optional<std::string>& text) { return !text || text->empty(); }

// A missing mark, a missing member and a member of the wrong shape all give the same empty result,
// so callers cannot tell them apart.
std::optional<records::SyncingTo> mark_member(const std::filesystem::path& folder, std::string_view key) {
  auto mark = read_workspace_mark(folder);
  if (!mark) return std::nullopt;
  const json::Value* member = mark->find(key);
  if (!member) return std::nullopt;
  auto read = json::read_value<records::SyncingTo>(*member);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace

std::optional<Mark> read_context_record(const std::filesystem::path& folder, std::string_view file) {
  auto text = read_record_text(folder, file);
  if (!text) return std::nullopt;
  // Only channel records are screened. A workspace mark may therefore carry members such as
  // `syncingTo` without being refused for them.
  if (file == kChannelRecordFile) {
    auto value = json::parse(*text);
    if (!value || !passes_channel_screen(*value)) return std::nullopt;
  }
  auto mark = json::read_text<Mark>(*text);
  if (!mark) return std::nullopt;
  // The value must be a JSON boolean: the string "true" or the number 1 gives an empty optional
  // here and is refused.
  if (mark->kept_on_this_computer.as_bool() != std::optional<bool>(true)) return std::nullopt;
  if (!blank_or_absent(mark->organization_id) || !blank_or_absent(mark->server_vault_id)) return std::nullopt;
  return std::move(*mark);
}

// Checks the record first, then reads the file again as a general value. Mark holds only four
// fields, so a caller that changes and rewrites the mark needs the full object to avoid losing
// members such as `endedFrom`.
std::optional<json::Value> read_workspace_mark(const std::filesystem::path& folder) {
  if (!read_context_record(folder, kWorkspaceMarkFile)) return std::nullopt;
  auto text = read_record_text(folder, kWorkspaceMarkFile);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

std::optional<records::SyncingTo> read_workspace_syncing_to(const std::filesystem::path& folder) {
  return mark_member(folder, "syncingTo");
}

std::optional<records::SyncingTo> read_ended_from(const std::filesystem::path& folder) {
  return mark_member(folder, "endedFrom");
}

std::expected<void, std::string> write_context_record(const std::filesystem::path& folder,
                                                      std::string_view file, const json::Value& value) {
  // The temporary lock lives until the end of this full expression, so it covers the whole write.
  // A caller already holding this folder's lock must use the other overload, since the mutex is
  // not recursive.
  return write_context_record(folder, file, value, lock_channel_record(folder));
}

// The lock parameter is unnamed and never checked; it only makes callers show that they hold one.
// Passing the lock of another folder would compile and leave this write unprotected.
std::expected<void, std::string> write_context_record(const std::filesystem::path& folder,
                                                      std::string_view file, const json::Value& value,
                                                      const std::unique_lock<std::mutex>&) {
  const std::filesystem::path context = folder / ".context";
  std::error_code error;
  // An existing folder is not an error here, so the first write and later rewrites take the same
  // path.
  std::filesystem::create_directories(context, error);
  if (error) return std::unexpected(core::report_io_error(core::io_error_context("create the folder", context), error));
  return base::write_file_atomically(context / file, json::write_canonical(value));
}

// Applies neither the screen nor the kept-here check, so it also returns the records of server
// channels, which channel_of_workspace needs to read. The result may be any JSON type, so callers
// must check for an object.
std::optional<json::Value> read_channel_config_value(const std::filesystem::path& folder) {
  auto text = read_record_text(folder, kChannelRecordFile);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace tavlen::workspaces

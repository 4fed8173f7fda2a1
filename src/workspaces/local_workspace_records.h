// The records in a folder's `.context` that mark it as kept on this computer: the workspace mark
// `.context/workspace.json` of a local workspace and the kept-here channel record
// `.context/config.json`, and the one writer of such records.
//
// A record is a mark when `keptOnThisComputer` is the JSON literal true and `organizationId` and
// `serverVaultId` are absent, null or empty. A `config.json` must first pass the channel screen:
// a JSON object without any of the keys sync state leaves (`pushed`, `rejoin`, `server`, ...), an
// empty `docs` object if any, a non-empty `broughtIn` string if any. Readers never fail: every
// problem reads as no record, silently. Nothing is cached.
//
// `write_context_record` holds the folder's record lock (channel_record_lock.h) around its write.
// The readers take no lock; the atomic writer means they see the old record or the new one.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"
#include "json/value.h"
#include "records/workspace_records.h"

namespace tavlen::workspaces {

inline constexpr std::string_view kWorkspaceMarkFile = "workspace.json";
inline constexpr std::string_view kChannelRecordFile = "config.json";

// The fields a kept-here record is recognised by, read from an object (a known key repeated makes
// it unreadable) or an array of at most four values in this order.
struct Mark {
  json::Value kept_on_this_computer;  // null when absent
  std::optional<std::string> name;
  std::optional<std::string> organization_id;
  std::optional<std::string> server_vault_id;
};

// `<folder>/.context/<file>` when it is a mark (and, for `config.json`, passes the channel screen).
std::optional<Mark> read_context_record(const std::filesystem::path& folder, std::string_view file);

// The whole workspace mark as a JSON object (a repeated key keeps its later value), when the
// folder's `workspace.json` is a mark.
std::optional<json::Value> read_workspace_mark(const std::filesystem::path& folder);

// The mark's `syncingTo` (and `endedFrom`) read as a SyncingTo: both `server` and `orgId` strings.
std::optional<records::SyncingTo> read_workspace_syncing_to(const std::filesystem::path& folder);
std::optional<records::SyncingTo> read_ended_from(const std::filesystem::path& folder);

// Writes `value` as compact JSON with sorted keys to `<folder>/.context/<file>` through the atomic
// writer, making the folders on the way. Failures: "Couldn't create the folder {.context}: {cause}"
// or the atomic writer's text; the file then keeps its old content.
std::expected<void, std::string> write_context_record(const std::filesystem::path& folder,
                                                      std::string_view file, const json::Value& value);
// The same for a caller that holds the folder's record lock around its own read-modify-write.
std::expected<void, std::string> write_context_record(const std::filesystem::path& folder,
                                                      std::string_view file, const json::Value& value,
                                                      const std::unique_lock<std::mutex>& held);

// `<folder>/.context/config.json` parsed as any JSON value, or none when it cannot be read or parsed.
std::optional<json::Value> read_channel_config_value(const std::filesystem::path& folder);

}  // namespace tavlen::workspaces

template <>
struct tavlen::json::Describe<tavlen::workspaces::Mark> {
  using T = tavlen::workspaces::Mark;
  static constexpr auto record = json::record<T>("Mark",
      json::field("keptOnThisComputer", &T::kept_on_this_computer).defaulted(),
      json::field("name", &T::name).defaulted(),
      json::field("organizationId", &T::organization_id).defaulted(),
      json::field("serverVaultId", &T::server_vault_id).defaulted());
};

// The records that name a server workspace, a local workspace and its channels, and the notes of a
// channel listing, with their JSON forms: written compactly with keys in declaration order; read
// from an object (exact keys, unknown keys skipped, the first missing required field reported) or
// an array by position. Plain values; no locks. Reading and writing go through json/record.h:
//   json::read_text<WorkspaceKey>(text), json::read_value<WorkspaceKey>(value),
//   json::write_text(local_workspace).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace tavlen::records {

// One server workspace as seen through one account. `orgName` is always written (null when
// absent); in the array form it may be left off. Identity ignores `orgName`.
struct WorkspaceKey {
  std::string server;
  std::string org_id;
  std::string account_user_id;
  std::optional<std::string> org_name;
  friend bool operator==(const WorkspaceKey&, const WorkspaceKey&) = default;
};

// The server workspace a local workspace is being synced to (`syncingTo`, `endedFrom` of a mark).
struct SyncingTo {
  std::string server;
  std::string org_id;
  friend bool operator==(const SyncingTo&, const SyncingTo&) = default;
};

// One channel folder of a local workspace.
struct LocalChannel {
  std::string name;
  std::string path;
  friend bool operator==(const LocalChannel&, const LocalChannel&) = default;
};

// One local workspace as answered to the page: `syncingTo`, `syncedChannels` and
// `unsettledChannels` are each left out when absent or 0.
struct LocalWorkspace {
  std::string name;
  std::string path;
  std::vector<LocalChannel> channels;
  std::optional<SyncingTo> syncing_to;
  std::uint64_t synced_channels = 0;
  std::uint64_t unsettled_channels = 0;
  friend bool operator==(const LocalWorkspace&, const LocalWorkspace&) = default;
};

// One note of a channel listing (snake_case keys).
struct ListedNote {
  std::string id;
  std::string path;
  std::optional<std::string> title;
  std::vector<std::string> former_paths;
  friend bool operator==(const ListedNote&, const ListedNote&) = default;
};

}  // namespace tavlen::records

template <>
struct tavlen::json::Describe<tavlen::records::WorkspaceKey> {
  using T = tavlen::records::WorkspaceKey;
  static constexpr auto record = json::record<T>("WorkspaceKey",
      json::field("server", &T::server),
      json::field("orgId", &T::org_id),
      json::field("accountUserId", &T::account_user_id),
      json::field("orgName", &T::org_name).defaulted());
};

template <>
struct tavlen::json::Describe<tavlen::records::SyncingTo> {
  using T = tavlen::records::SyncingTo;
  static constexpr auto record = json::record<T>("SyncingTo",
      json::field("server", &T::server),
      json::field("orgId", &T::org_id));
};

template <>
struct tavlen::json::Describe<tavlen::records::LocalChannel> {
  using T = tavlen::records::LocalChannel;
  static constexpr auto record = json::record<T>("LocalChannel",
      json::field("name", &T::name),
      json::field("path", &T::path));
};

template <>
struct tavlen::json::Describe<tavlen::records::LocalWorkspace> {
  using T = tavlen::records::LocalWorkspace;
  static constexpr auto record = json::record<T>("LocalWorkspace",
      json::field("name", &T::name),
      json::field("path", &T::path),
      json::field("channels", &T::channels),
      json::field("syncingTo", &T::syncing_to).omit_when_empty(),
      json::field("syncedChannels", &T::synced_channels).omit_when_empty(),
      json::field("unsettledChannels", &T::unsettled_channels).omit_when_empty());
};

template <>
struct tavlen::json::Describe<tavlen::records::ListedNote> {
  using T = tavlen::records::ListedNote;
  static constexpr auto record = json::record<T>("ListedNote",
      json::field("id", &T::id),
      json::field("path", &T::path),
      json::field("title", &T::title),
      json::field("former_paths", &T::former_paths));
};

// The small records of the settings file `config.json`: the rows of `recent_vaults`, the elements
// of `local_workspaces` and `workspace_folders`, and the writers and readers the settings record
// uses for those members. `recent_vaults` is read strictly (a bad row refuses the whole file); the
// two workspace lists leniently (a bad element, or a value that is not an array, is dropped).
// Plain values; pure functions; no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace tavlen::records {

// One recent channel: written {"path", "name", "openedAt"} in this order.
struct RecentVault {
  std::string path;
  std::string name;
  std::uint64_t opened_at = 0;  // ms since 1970-01-01 UTC
  friend bool operator==(const RecentVault&, const RecentVault&) = default;
};

// One workspace kept on this computer: written {"path"}.
struct LocalWorkspaceRecord {
  std::string path;
  friend bool operator==(const LocalWorkspaceRecord&, const LocalWorkspaceRecord&) = default;
};

// The folder recorded for one server workspace: written {"server", "org_id", "account_user_id",
// "path", "org_name"} in this order, `org_name` null when there is none.
struct WorkspaceFolderRecord {
  std::string server;
  std::string org_id;
  std::string account_user_id;
  std::string path;
  std::optional<std::string> org_name;
  friend bool operator==(const WorkspaceFolderRecord&, const WorkspaceFolderRecord&) = default;
};

// The value of `recent_vaults`: an array of rows, each an object or an array of three values. The
// first bad row fails the whole list with its message.
json::Result<std::vector<RecentVault>> read_recent_vaults(json::Source& src);

// The values of `local_workspaces` and `workspace_folders`: only malformed JSON text fails. A value
// that is not an array gives an empty list; elements that are not valid records are dropped.
json::Result<std::vector<LocalWorkspaceRecord>> read_local_workspace_records(json::Source& src);
json::Result<std::vector<WorkspaceFolderRecord>> read_workspace_folder_records(json::Source& src);

// One element of those lists, or nothing when it is not a valid record (an object with the
// string members, or an array of one string / of four or five values).
std::optional<LocalWorkspaceRecord> read_local_workspace_element(const json::Value& element);
std::optional<WorkspaceFolderRecord> read_workspace_folder_element(const json::Value& element);

// Each writes the member's key and its list (in the writer's layout; an empty list as []).
void write_recent_vaults_field(json::Writer& w, const std::vector<RecentVault>& rows);
void write_previous_roots_field(json::Writer& w, const std::vector<std::string>& roots);
void write_local_workspaces_field(json::Writer& w, const std::vector<LocalWorkspaceRecord>& list);
void write_workspace_folders_field(json::Writer& w, const std::vector<WorkspaceFolderRecord>& list);

}  // namespace tavlen::records

template <>
struct tavlen::json::Describe<tavlen::records::RecentVault> {
  using T = tavlen::records::RecentVault;
  static constexpr auto record = json::record<T>("RecentVault",
      json::field("path", &T::path),
      json::field("name", &T::name),
      json::field("openedAt", &T::opened_at));
};

template <>
struct tavlen::json::Describe<tavlen::records::LocalWorkspaceRecord> {
  using T = tavlen::records::LocalWorkspaceRecord;
  static constexpr auto record = json::record<T>("LocalWorkspaceRecord",
      json::field("path", &T::path));
};

template <>
struct tavlen::json::Describe<tavlen::records::WorkspaceFolderRecord> {
  using T = tavlen::records::WorkspaceFolderRecord;
  static constexpr auto record = json::record<T>("WorkspaceFolderRecord",
      json::field("server", &T::server),
      json::field("org_id", &T::org_id),
      json::field("account_user_id", &T::account_user_id),
      json::field("path", &T::path),
      json::field("org_name", &T::org_name).defaulted());
};

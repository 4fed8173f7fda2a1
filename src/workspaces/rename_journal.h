// The workspace-folder rename journal `workspace-rename.pending.json` in the settings folder,
// written before a workspace's folder is renamed and replayed when the settings are loaded. Pure
// functions over the disk; no locks.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "json/record.h"
#include "records/workspace_records.h"

namespace tavlen::workspaces {

inline constexpr const char* kRenameJournalFileName = "workspace-rename.pending.json";

struct Journal {
  std::string from;  // the workspace folder's path before the rename
  std::string to;    // its path after the rename
  records::WorkspaceKey key;
  friend bool operator==(const Journal&, const Journal&) = default;
};

enum class JournalState { only_from, only_to, both_or_neither };

// The journal at `path`, or nothing when it is missing, unreadable or does not parse (no log line).
std::optional<Journal> read_rename_journal(const std::filesystem::path& path);

// Writes the journal compactly into `settings_folder` through the atomic writer.
std::expected<void, std::string> write_rename_journal(const std::filesystem::path& settings_folder,
                                                      const Journal& journal);

// Which of `from` and `to` is a folder, looked at without following links.
JournalState journal_folders_state(const Journal& journal);

}  // namespace tavlen::workspaces

template <>
struct tavlen::json::Describe<tavlen::workspaces::Journal> {
  using T = tavlen::workspaces::Journal;
  static constexpr auto record = json::record<T>("Journal",
      json::field("from", &T::from),
      json::field("to", &T::to),
      json::field("key", &T::key));
};

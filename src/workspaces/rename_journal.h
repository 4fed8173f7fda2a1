// The workspace-folder rename journal `workspace-rename.pending.json` in the settings folder,
// written before a workspace's folder is renamed and replayed when the settings are loaded. Pure
// functions over the disk; no locks.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/settings.h"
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

// Writes {from, to, key} compactly to `journal_path` through the atomic writer, paths as text
// (bytes that are not UTF-8 as U+FFFD). Fails with "the folder for the journal is not there" when
// the path's parent is not a folder (links followed; nothing is made), else with the writer's text.
std::expected<void, std::string> write_rename_journal(const std::filesystem::path& journal_path,
                                                      const records::WorkspaceKey& key,
                                                      const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

// Which of `from` and `to` is a folder, looked at without following links.
JournalState journal_folders_state(const Journal& journal);

// Something is at `path` (an entry that cannot be examined counts as there).
bool something_at(const std::filesystem::path& path, bool follow_links);

// Removes the journal; a failure is ignored.
void remove_rename_journal(const std::filesystem::path& journal_path);

// The replay at load, with `store.cache_mutex` held (writes with `store.write_file_locked`): a
// journal left behind is dropped, kept, or settled by pointing the workspace's record at `to` and
// saving. It never moves a folder. Logs under `desktop_lib::commands`.
void replay_rename_journal(core::SettingsStore& store, core::AppConfig& config);

}  // namespace tavlen::workspaces

template <>
struct tavlen::json::Describe<tavlen::workspaces::Journal> {
  using T = tavlen::workspaces::Journal;
  static constexpr auto record = json::record<T>("Journal",
      json::field("from", &T::from),
      json::field("to", &T::to),
      json::field("key", &T::key));
};

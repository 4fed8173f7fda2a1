/*
 * Keeps a JSON note of a folder rename in progress and uses it at load to bring the settings back
 * in line with the disk. The replay looks at which of the two folders is there and which of them
 * the settings name, then drops the note, keeps it or rewrites the record. When it rewrites the
 * record, the note goes only after the save, so a second stop merely leads to another replay.
 */
#include "workspaces/rename_journal.h"

#include <system_error>

#include "base/atomic_writer.h"
#include "base/whole_file.h"
#include "core/log.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "workspaces/workspace_folder.h"
#include "workspaces/workspace_folder_records.h"
#include "workspaces/workspace_keys.h"

namespace tavlen::workspaces {

namespace {

constexpr std::string_view kReplayLogTarget = "desktop_lib::commands";

}  // namespace

std::optional<Journal> read_rename_journal(const std::filesystem::path& path) {
  auto text = base::read_whole_file(path);
  if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
  auto journal = json::read_text<Journal>(*text);
  if (!journal) return std::nullopt;
  return std::move(*journal);
}

std::expected<void, std::string> write_rename_journal(const std::filesystem::path& journal_path,
                                                      const records::WorkspaceKey& key,
                                                      const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
  const Journal journal{platform::path_text_lossy(from), platform::path_text_lossy(to), key};
  const std::filesystem::path parent = journal_path.parent_path();
  // A bare file name has an empty parent, which is counted as missing and not taken for the
  // working directory.
  auto kind = parent.empty() ? std::expected<platform::EntryKind, std::string>(platform::EntryKind::Missing)
                             : platform::entry_kind(parent, true);
  if (!kind || *kind != platform::EntryKind::Folder) {
    return std::unexpected(std::string("the folder for the journal is not there"));
  }
  return base::write_file_atomically(journal_path, json::write_text(journal));
}

// A link at either path counts as no folder. Both present and both absent share one state, which
// the replay splits further with `something_at`.
JournalState journal_folders_state(const Journal& journal) {
  bool from = is_real_folder(journal.from);
  bool to = is_real_folder(journal.to);
  if (from && !to) return JournalState::only_from;
  if (to && !from) return JournalState::only_to;
  return JournalState::both_or_neither;
}

bool something_at(const std::filesystem::path& path, bool follow_links) {
  auto kind = platform::entry_kind(path, follow_links);
  // Taking doubt for presence makes a rename refuse where it would otherwise write over something
  // it couldn't examine.
  return !kind || *kind != platform::EntryKind::Missing;
}

void remove_rename_journal(const std::filesystem::path& journal_path) {
  std::error_code ignored;
  std::filesystem::remove(journal_path, ignored);
}

void replay_rename_journal(core::SettingsStore& store, core::AppConfig& config) {
  auto settings_file = store.folder.locate();
  if (!settings_file) return;
  const std::filesystem::path journal_path =
      settings_file->parent_path() / kRenameJournalFileName;
  auto journal = read_rename_journal(journal_path);
  if (!journal) {
    // The reader gives none for a missing file as well as a damaged one. This look tells the
    // ordinary launch from a damaged journal, which would block later renames if it stayed.
    if (something_at(journal_path, true)) {
      core::log_warn(kReplayLogTarget, "[workspace folder] a rename journal could not be read; it is ignored");
      remove_rename_journal(journal_path);
    }
    return;
  }
  // Key and path must match in the same record, so another workspace's record at that path doesn't
  // count.
  auto names_record = [&](const std::string& path) {
    for (const auto& record : config.workspace_folders) {
      if (workspace_key_matches(journal->key, record) && same_path(record.path, path)) return true;
    }
    return false;
  };
  switch (journal_folders_state(*journal)) {
    case JournalState::only_from:
      // The folder was not moved, or was put back, so the record needs no change.
      remove_rename_journal(journal_path);
      return;
    case JournalState::both_or_neither:
      // Something still sits at the old path, so the disk can't tell which name the record should
      // have.
      if (something_at(journal->from, true)) {
        core::log_warn(kReplayLogTarget, "[workspace folder] a rename journal found both names present; nothing was changed");
        remove_rename_journal(journal_path);
      } else if (!names_record(journal->from) && !names_record(journal->to)) {
        core::log_warn(kReplayLogTarget, "[workspace folder] a rename journal named folders that are gone; it is dropped");
        remove_rename_journal(journal_path);
      }
      // Arriving here with a record that still names either path keeps the journal without a log
      // line. Folders that are only out of reach, as on a disk not connected, can then be settled
      // at a later load.
      return;
    case JournalState::only_to:
      break;
  }
  // The record no longer names the old path, as when the run stopped after its save and before
  // removing the journal.
  if (!names_record(journal->from)) {
    remove_rename_journal(journal_path);
    return;
  }
  rename_workspace_folder_record(config, journal->key, journal->from, journal->to);
  // `config` has been changed by now, so this run uses the new path even if the save fails.
  if (auto written = store.write_file_locked(*settings_file, config); !written) {
    core::log_warn(kReplayLogTarget, "[workspace folder] couldn't save the settled workspace folder (" + written.error() +
                          "); the rename journal is kept for the next launch");
    return;
  }
  core::log_info(kReplayLogTarget, "[workspace folder] a rename the app was stopped in is settled: the record follows the folder");
  remove_rename_journal(journal_path);
}

}  // namespace tavlen::workspaces

/*
 * Loads the settings record and repairs it before it is handed out. After reading and parsing, the
 * channels folder is settled first, then an interrupted workspace-folder rename is replayed from
 * its journal beside the settings file. Both steps change the record in memory and write the whole
 * of it through the store, so a failed write costs persistence but not the result of this run. The
 * caller holds the store's cache lock throughout.
 */
#include "core/settle_settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/log.h"
#include "core/log_pseudonym.h"
#include "core/workspace_folder_records.h"
#include "health/sync_services.h"
#include "platform/known_folders.h"
#include "platform/links.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "platform/utf8.h"
#include "workspaces/rename_journal.h"

namespace tavlen::core {

namespace {

constexpr std::string_view kTarget = "desktop_lib::commands";
constexpr const char* kEarlierDefaultName = "Orvek Vaults";
constexpr const char* kDefaultName = "tavlen Vaults";

std::string shown(const std::filesystem::path& path) {
  return isolate_text(platform::path_text_lossy(path));
}

enum class ReadOutcome { text, missing, failed };

struct FileRead {
  ReadOutcome outcome;
  std::string text;   // the file's text when read
  std::string cause;  // why reading failed
};

FileRead read_settings_text(const std::filesystem::path& path) {
  auto kind = platform::entry_kind(path, true);
  if (kind && *kind == platform::EntryKind::Missing) return {ReadOutcome::missing, {}, {}};
  // Opening a folder for reading can succeed on POSIX systems and fail only at the read, so it is
  // refused here with a clear cause. If the kind query itself fails, the open below decides.
  if (kind && *kind == platform::EntryKind::Folder) {
    return {ReadOutcome::failed, {}, platform::os_error_text(EISDIR)};
  }
  // Cleared so that a value left by an earlier call isn't reported as the cause; if the open fails
  // without setting it, EIO stands in.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int e = errno;
    // The file can vanish between the kind query and the open; that still counts as missing, not
    // as a failure.
    if (e == ENOENT) return {ReadOutcome::missing, {}, {}};
    return {ReadOutcome::failed, {}, platform::os_error_text(e != 0 ? e : EIO)};
  }
  std::ostringstream bytes;
  // An empty file sets the fail bit on `bytes`, not on `in`, so it goes on as empty text and the
  // parser decides about it.
  bytes << in.rdbuf();
  if (in.bad()) return {ReadOutcome::failed, {}, platform::os_error_text(EIO)};
  std::string text = std::move(bytes).str();
  if (!platform::is_valid_utf8(text)) {
    return {ReadOutcome::failed, {}, "stream did not contain valid UTF-8"};
  }
  return {ReadOutcome::text, std::move(text), {}};
}

std::uint64_t unix_ms_now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
  return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

// Renames the unreadable file aside, never replacing anything. On failure the store refuses every
// later write of the file for this run.
void keep_unreadable_aside(SettingsStore& store, const std::filesystem::path& path) {
  // Fixed before the loop so that the numbered names differ in their suffix alone, not in their
  // time.
  const std::string stem = path.filename().native() + ".unreadable-" + std::to_string(unix_ms_now());
  std::string failure;
  for (int n = 1; n <= 1000; ++n) {
    std::filesystem::path aside = path.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
    auto moved = platform::rename_no_replace(path, aside);
    if (moved) {
      log_warn(kTarget, "[config] kept the unreadable " + shown(path) + " as " + shown(aside));
      return;
    }
    failure = moved.error().message;
    // Only a taken name is worth another try. After 1000 taken names the loop ends too, with the
    // last error as the failure.
    if (moved.error().kind != platform::RenameFailure::Exists) break;
  }
  log_warn(kTarget, "[config] could not keep the unreadable " + shown(path) + " aside (" + failure +
                        "); the settings file will not be replaced during this run");
  store.keep_aside_failure = failure;
}

bool something_at(const std::string& path) {
  auto kind = platform::entry_kind(path, true);
  return !kind || *kind != platform::EntryKind::Missing;  // an error counts as present
}

// Answers the last real component: "/data/Vaults/" gives "Vaults", since the empty part after the
// slash is skipped. "/" has no name left, and a path ending in ".." names no folder by itself, so
// both give nullopt.
std::optional<std::filesystem::path> last_name(const std::filesystem::path& path) {
  std::filesystem::path name;
  for (const auto& part : path) {
    if (!part.empty() && part != "." && part != path.root_path()) name = part;
  }
  if (name.empty() || name == "..") return std::nullopt;
  return name;
}

void settle_channels_folder(SettingsStore& store, AppConfig& config) {
  auto home = platform::home_folder();
  auto default_root = home_vaults_folder();
  // Without a home folder there is no default to move to, so the record stays as it was loaded,
  // even with no root.
  if (!home || !default_root) return;
  // Copies for the comparison below: the file is written only when the root or the list of earlier
  // roots really changed, not on every start.
  const auto old_root = config.vaults_root;
  const auto old_previous = config.previous_vaults_roots;
  settle_vaults_root(config, *home, *default_root, health::path_in_synced_folder(*home));
  if (config.vaults_root == old_root && config.previous_vaults_roots == old_previous) return;
  log_info(kTarget, "[config] channels folder settled: " +
                        (old_root ? isolate_text(*old_root) : std::string("(none)")) + " -> " +
                        isolate_text(config.vaults_root.value_or("")));
  auto path = store.folder.locate();
  // With no known settings file the settled root holds for this run only.
  if (!path) return;
  if (auto written = store.write_file_locked(*path, config); !written) {
    log_warn(kTarget, "[config] couldn't save the settled vaults folder: " + written.error());
  }
}

// A removal error is ignored because a journal left behind is harmless to the record: the next
// replay checks folders and record again before it changes anything.
void drop_journal(const std::filesystem::path& journal_path) {
  std::error_code ignored;
  std::filesystem::remove(journal_path, ignored);
}

// Changes the record only when the folder is found under the new name alone and a record still has
// the old one. In the other cases the record stays as it is, and the question is just whether the
// journal is dropped or kept.
void replay_rename_journal(SettingsStore& store, AppConfig& config) {
  auto settings_file = store.folder.locate();
  if (!settings_file) return;
  const std::filesystem::path journal_path =
      settings_file->parent_path() / workspaces::kRenameJournalFileName;
  auto journal = workspaces::read_rename_journal(journal_path);
  if (!journal) {
    // No journal is the normal case and stays silent; one that is there but can't be read is
    // reported and removed, so the warning doesn't return at every start.
    if (something_at(journal_path.native())) {
      log_warn(kTarget, "[workspace folder] a rename journal could not be read; it is ignored");
      drop_journal(journal_path);
    }
    return;
  }
  // Key and path must both match, so a record of another workspace that happens to have the same
  // path doesn't count.
  auto names_record = [&](const std::string& path) {
    for (const auto& record : config.workspace_folders) {
      if (workspaces::workspace_key_matches(journal->key, record) && same_path(record.path, path)) return true;
    }
    return false;
  };
  switch (workspaces::journal_folders_state(*journal)) {
    case workspaces::JournalState::only_from:
      // The folder still has its old name, which is what an unchanged record says, so nothing is
      // left to finish.
      drop_journal(journal_path);
      return;
    case workspaces::JournalState::both_or_neither:
      // One state covers two situations; looking at the old name tells them apart. Present here
      // means both names exist, and choosing between them would be a guess.
      if (something_at(journal->from)) {
        log_warn(kTarget, "[workspace folder] a rename journal found both names present; nothing was changed");
        drop_journal(journal_path);
      } else if (!names_record(journal->from) && !names_record(journal->to)) {
        log_warn(kTarget, "[workspace folder] a rename journal named folders that are gone; it is dropped");
        drop_journal(journal_path);
      }
      return;
    case workspaces::JournalState::only_to:
      break;
  }
  // No record has the old path any more, for example because the last run stopped after saving the
  // record but before dropping the journal.
  if (!names_record(journal->from)) {
    drop_journal(journal_path);
    return;
  }
  rename_workspace_folder_record(config, journal->key, journal->from, journal->to);
  // The record must be saved before the journal goes. A stop between the two is caught by the
  // check above at the next load; the other order would lose the rename.
  if (auto written = store.write_file_locked(*settings_file, config); !written) {
    log_warn(kTarget, "[workspace folder] couldn't save the settled workspace folder (" + written.error() +
                          "); the rename journal is kept for the next launch");
    return;
  }
  log_info(kTarget, "[workspace folder] a rename the app was stopped in is settled: the record follows the folder");
  drop_journal(journal_path);
}

}  // namespace

std::expected<std::filesystem::path, std::string> home_vaults_folder() {
  auto home = platform::home_folder();
  if (!home) return std::unexpected("Couldn't locate your home folder: " + home.error());
  return *home / kDefaultName;
}

std::filesystem::path settle_vaults_root(AppConfig& config, const std::filesystem::path& home,
                                         const std::filesystem::path& default_root,
                                         const std::function<bool(const std::filesystem::path&)>& in_synced_folder) {
  // A first value replaces nothing, so `previous_vaults_roots` gets no entry.
  if (!config.vaults_root) {
    config.vaults_root = platform::path_text_lossy(default_root);
    return default_root;
  }
  const std::filesystem::path root(*config.vaults_root);
  // A chosen root is left alone wherever it lies, and a root already at the default needs no move.
  if (config.vaults_root_chosen || same_path(root, default_root)) return root;
  const bool earlier = same_path(root, home / "Documents" / kEarlierDefaultName);
  auto name = last_name(root);
  // When the default root has no last name the comparison is with an empty string, which can't
  // match, since last_name doesn't answer an empty name.
  const bool default_named = name && (name->native() == last_name(default_root).value_or("").native() ||
                                      name->native() == kEarlierDefaultName);
  // With home "/home/u", "/home/u/Documents/Orvek Vaults" moves without asking about sync,
  // "/home/u/Sync/tavlen Vaults" moves only if `in_synced_folder` says yes, and "/data/work" stays
  // because its name is no default.
  if (!earlier && !(default_named && in_synced_folder(root))) return root;
  auto& previous = config.previous_vaults_roots;
  // Compared as text, so the same root isn't listed twice, though two spellings of one folder
  // would be.
  if (std::find(previous.begin(), previous.end(), *config.vaults_root) == previous.end()) {
    previous.push_back(*config.vaults_root);
  }
  config.vaults_root = platform::path_text_lossy(default_root);
  return default_root;
}

AppConfig load_app_config_file(SettingsStore& store) {
  AppConfig config;
  auto path = store.folder.locate();
  if (!path) {
    log_warn(kTarget, "[config] no settings file (" + path.error() + ") — using defaults for this session");
  } else {
    FileRead read = read_settings_text(*path);
    if (read.outcome == ReadOutcome::failed) {
      log_warn(kTarget, "[config] couldn't read " + shown(*path) + " (" + read.cause + ") — using defaults");
      keep_unreadable_aside(store, *path);
    } else if (read.outcome == ReadOutcome::text) {
      if (auto parsed = parse_app_config(read.text)) {
        config = std::move(*parsed);
      } else {
        log_warn(kTarget, "[config] " + shown(*path) + " is not readable JSON (" + parsed.error() +
                              ") — using defaults");
        keep_unreadable_aside(store, *path);
      }
    }
  }
  // The channels folder comes first, so a write by the replay also carries the settled root, even
  // if its own write failed.
  settle_channels_folder(store, config);
  if (path) replay_rename_journal(store, config);
  return config;
}

}  // namespace tavlen::core

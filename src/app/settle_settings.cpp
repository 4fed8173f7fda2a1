#include "app/settle_settings.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/log.h"
#include "core/log_pseudonym.h"
#include "health/sync_services.h"
#include "platform/known_folders.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "workspaces/rename_journal.h"
#include "workspaces/workspace_folder_records.h"
#include "workspaces/workspace_keys.h"

namespace tavlen::app {

using core::AppConfig;
using core::SettingsStore;
using core::log_info;
using core::log_warn;
using core::isolate_text;
using workspaces::same_path;

namespace {

constexpr std::string_view kTarget = "desktop_lib::commands";
constexpr const char* kEarlierDefaultName = "Orvek Vaults";
constexpr const char* kDefaultName = "tavlen Vaults";

bool something_at(const std::string& path) {
  auto kind = platform::entry_kind(path, true);
  return !kind || *kind != platform::EntryKind::Missing;  // an error counts as present
}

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
  if (!home || !default_root) return;
  const auto old_root = config.vaults_root;
  const auto old_previous = config.previous_vaults_roots;
  settle_vaults_root(config, *home, *default_root, health::path_in_synced_folder(*home));
  if (config.vaults_root == old_root && config.previous_vaults_roots == old_previous) return;
  log_info(kTarget, "[config] channels folder settled: " +
                        (old_root ? isolate_text(*old_root) : std::string("(none)")) + " -> " +
                        isolate_text(config.vaults_root.value_or("")));
  auto path = store.folder.locate();
  if (!path) return;
  if (auto written = store.write_file_locked(*path, config); !written) {
    log_warn(kTarget, "[config] couldn't save the settled vaults folder: " + written.error());
  }
}

void drop_journal(const std::filesystem::path& journal_path) {
  std::error_code ignored;
  std::filesystem::remove(journal_path, ignored);
}

void replay_rename_journal(SettingsStore& store, AppConfig& config) {
  auto settings_file = store.folder.locate();
  if (!settings_file) return;
  const std::filesystem::path journal_path =
      settings_file->parent_path() / workspaces::kRenameJournalFileName;
  auto journal = workspaces::read_rename_journal(journal_path);
  if (!journal) {
    if (something_at(journal_path.native())) {
      log_warn(kTarget, "[workspace folder] a rename journal could not be read; it is ignored");
      drop_journal(journal_path);
    }
    return;
  }
  auto names_record = [&](const std::string& path) {
    for (const auto& record : config.workspace_folders) {
      if (workspaces::workspace_key_matches(journal->key, record) && same_path(record.path, path)) return true;
    }
    return false;
  };
  switch (workspaces::journal_folders_state(*journal)) {
    case workspaces::JournalState::only_from:
      drop_journal(journal_path);
      return;
    case workspaces::JournalState::both_or_neither:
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
  if (!names_record(journal->from)) {
    drop_journal(journal_path);
    return;
  }
  workspaces::rename_workspace_folder_record(config, journal->key, journal->from, journal->to);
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
  if (!config.vaults_root) {
    config.vaults_root = platform::path_text_lossy(default_root);
    return default_root;
  }
  const std::filesystem::path root(*config.vaults_root);
  if (config.vaults_root_chosen || same_path(root, default_root)) return root;
  const bool earlier = same_path(root, home / "Documents" / kEarlierDefaultName);
  auto name = last_name(root);
  const bool default_named = name && (name->native() == last_name(default_root).value_or("").native() ||
                                      name->native() == kEarlierDefaultName);
  if (!earlier && !(default_named && in_synced_folder(root))) return root;
  auto& previous = config.previous_vaults_roots;
  if (std::find(previous.begin(), previous.end(), *config.vaults_root) == previous.end()) {
    previous.push_back(*config.vaults_root);
  }
  config.vaults_root = platform::path_text_lossy(default_root);
  return default_root;
}

void settle_loaded_settings(SettingsStore& store, AppConfig& config, bool located) {
  settle_channels_folder(store, config);
  if (located) replay_rename_journal(store, config);
}

}  // namespace tavlen::app

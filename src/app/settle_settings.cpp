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
#include "workspaces/home_dir.h"
#include "workspaces/rename_journal.h"
#include "workspaces/workspace_folder_records.h"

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

void settle_channels_folder(SettingsStore& store, AppConfig& config) {
  auto home = platform::home_folder();
  auto default_root = workspaces::home_vaults_folder();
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

}  // namespace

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
  auto name = workspaces::path_file_name(root);
  const bool default_named = name && (name->native() == workspaces::path_file_name(default_root).value_or("").native() ||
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
  if (located) workspaces::replay_rename_journal(store, config);
}

}  // namespace tavlen::app

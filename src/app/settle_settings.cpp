/*
 * Runs on each settings load and puts the config in order in three steps: the channels folder, an
 * interrupted folder rename, then staging folders left behind. Each step gets the config as the
 * one before left it, and nothing is returned to the caller.
 */
#include "app/settle_settings.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "bring_in/unfinished_copies.h"
#include "core/log.h"
#include "core/log_pseudonym.h"
#include "health/sync_services.h"
#include "platform/known_folders.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "workspaces/home_dir.h"
#include "workspaces/rename_journal.h"
#include "vaults/vaults_root_settings.h"
#include "workspaces/workspace_folder_records.h"

namespace tavlen::app {

using core::AppConfig;
using core::SettingsStore;
using core::log_info;
using core::log_warn;
using core::isolate_text;

namespace {

constexpr std::string_view kTarget = "desktop_lib::commands";

void settle_channels_folder(SettingsStore& store, AppConfig& config) {
  auto home = platform::home_folder();
  auto default_root = workspaces::home_vaults_folder();
  // With no home folder or no default root there is nothing to settle against, so the config stays
  // as loaded.
  if (!home || !default_root) return;
  // Copies, since the call below edits the config in place; if both fields compare equal
  // afterwards, nothing is logged or written.
  const auto old_root = config.vaults_root;
  const auto old_previous = config.previous_vaults_roots;
  vaults::settle_vaults_root(config, *home, *default_root, health::is_sync_service_path(*home));
  if (config.vaults_root == old_root && config.previous_vaults_roots == old_previous) return;
  log_info(kTarget, "[config] channels folder settled: " +
                        (old_root ? isolate_text(*old_root) : std::string("(none)")) + " -> " +
                        isolate_text(config.vaults_root.value_or("")));
  auto path = store.folder.locate();
  // Without a path the settled folder still holds in memory; nothing is written.
  if (!path) return;
  if (auto written = store.write_file_locked(*path, config); !written) {
    log_warn(kTarget, "[config] couldn't save the settled vaults folder: " + written.error());
  }
}

}  // namespace

void settle_loaded_settings(SettingsStore& store, AppConfig& config, bool located) {
  settle_channels_folder(store, config);
  if (located) workspaces::replay_rename_journal(store, config);
  bring_in::sweep_unfinished_copies(config);
}

}  // namespace tavlen::app

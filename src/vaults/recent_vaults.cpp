/*
 * Answers and edits the recent list and the last channel kept in the settings, looking at the disk
 * before a folder is shown. Pruning works on a copy of the settings passed in and tells its caller
 * whether to save it. The last channel's answer joins the saved path with an epoch read from the
 * registry.
 */
#include "vaults/recent_vaults.h"

#include <mutex>

#include "core/args.h"
#include "core/state.h"
#include "json/record.h"
#include "platform/links.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"
#include "vaults/vaults_root_settings.h"

namespace tavlen::vaults {
namespace {

bool folder_is_there(const std::filesystem::path& folder) {
  auto kind = platform::entry_kind(folder, true);
  return kind && *kind == platform::EntryKind::Folder;
}

}  // namespace

RecentRowState recent_row_state(const std::filesystem::path& folder) {
  auto kind = platform::entry_kind(folder, true);
  if (!kind) return RecentRowState::unknown;
  if (*kind == platform::EntryKind::Folder) return RecentRowState::there;
  if (*kind != platform::EntryKind::Missing) return RecentRowState::gone;
  // A bare relative name has no parent and "/" is its own parent, so neither can show that the
  // folder is really gone.
  if (!folder.has_parent_path() || folder.parent_path() == folder) return RecentRowState::unknown;
  // With /media/disk/notes missing, the row is dropped if /media/disk is there. If that is missing
  // too, as with an unplugged drive, the row is kept for later.
  return folder_is_there(folder.parent_path()) ? RecentRowState::gone : RecentRowState::unknown;
}

bool prune_recent_vaults(core::AppConfig& config, std::vector<records::RecentVault>& answer) {
  if (config.recent_vaults.empty()) {
    if (config.last_vault && folder_is_there(*config.last_vault)) {
      answer.push_back({*config.last_vault, list_recent_vaults(*config.last_vault, 0).name, 0});
    }
    // The row answered here isn't added to the settings, so there is nothing to save.
    return false;
  }
  const std::size_t before = config.recent_vaults.size();
  // One pass both filters and collects: rows that are there, gone and unknown give one row
  // answered, two kept and a true result.
  std::erase_if(config.recent_vaults, [&](const records::RecentVault& row) {
    switch (recent_row_state(row.path)) {
      case RecentRowState::there:
        answer.push_back(row);
        return false;
      case RecentRowState::gone:
        return true;
      case RecentRowState::unknown:
        return false;
    }
    return false;
  });
  return config.recent_vaults.size() != before;
}

void get_recent_vaults_command(core::Call call, core::Managed& app) {
  core::SettingsStore& store = app.state.settings;
  std::vector<records::RecentVault> answer;
  {
    std::lock_guard change(store.config_write_lock);
    core::AppConfig config = core::read_app_config(store);
    // If the save fails the answer is still right, and the next call prunes the same rows again.
    if (prune_recent_vaults(config, answer)) (void)core::save_app_config(store, config);  // not reported
  }
  call.responder.json(json::write_text(answer));
}

void get_last_vault_command(core::Call call, core::Managed& app) {
  const core::AppConfig settings = core::read_app_config(app.state.settings);
  std::uint64_t epoch = 0;
  {
    auto registry = vault_state(app).vault_registry.lock();
    const VaultEntry* foreground = foreground_vault_entry(*registry);
    // check_vault_pin falls back to the same counter when no channel is in the foreground, so both
    // agree on the current epoch.
    epoch = foreground != nullptr ? foreground->epoch : registry->epoch_counter;
  }
  if (!settings.last_vault || !folder_is_there(*settings.last_vault)) return call.responder.json("null");
  call.responder.json(records::answer_optional_vault_opened(list_recent_vaults(*settings.last_vault, epoch)));
}

void clear_last_vault_command(core::Call call, core::Managed& app) {
  core::SettingsStore& store = app.state.settings;
  std::lock_guard change(store.config_write_lock);
  core::AppConfig config = core::read_app_config(store);
  config.last_vault.reset();
  if (auto saved = core::save_app_config(store, config); !saved) return call.responder.error(std::move(saved.error()));
  call.responder.json("null");
}

std::expected<void, std::string> forget_recent_folder(core::SettingsStore& store, const std::string& path) {
  std::lock_guard change(store.config_write_lock);
  core::AppConfig config = core::read_app_config(store);
  std::erase_if(config.recent_vaults, [&](const records::RecentVault& row) { return row.path == path; });
  // An unset last channel compares unequal to any text, so it needs no separate test.
  if (config.last_vault == path) config.last_vault.reset();
  return core::save_app_config(store, config);
}

void remove_recent_vault_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto saved = forget_recent_folder(app.state.settings, *path); !saved) {
    return call.responder.error(std::move(saved.error()));
  }
  call.responder.json("null");
}

}  // namespace tavlen::vaults

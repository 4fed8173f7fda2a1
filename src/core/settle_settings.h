// Loading `config.json` for the first time in a run and putting the settings in order before
// anyone sees them: the channels folder gets a value, a channels folder the person did not choose
// moves away from an earlier default place, and a workspace-folder rename the application was
// stopped in is finished from its journal. Problems become warnings under
// `desktop_lib::commands`; the load always answers a usable record.
//
// A `config.json` that exists but cannot be read or parsed is never overwritten: it is renamed
// aside, without replacing, to "config.json.unreadable-<unix ms>" (then "-2", "-3" ...). When that
// rename fails, no save replaces `config.json` for the rest of the run.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/settings.h"

namespace tavlen::core {

// The load. Called by read_app_config (and save_app_config before the first load) with
// `store.cache_mutex` held; writes with `store.write_file_locked`, never with save_app_config.
AppConfig load_app_config_file(SettingsStore& store);

// The default channels folder: the profile folder joined with "tavlen Vaults". Error: "Couldn't
// locate your home folder: {cause}".
std::expected<std::filesystem::path, std::string> home_vaults_folder();

// Gives `vaults_root` a value when it has none, and moves one the person did not choose away from
// the earlier default (~/Documents/Orvek Vaults) or from a default-named folder inside a file-sync
// service's folder (`in_synced_folder`, asked only then); the old root goes to the end of
// `previous_vaults_roots`. Answers the channels folder in use afterwards.
std::filesystem::path settle_vaults_root(AppConfig& config, const std::filesystem::path& home,
                                         const std::filesystem::path& default_root,
                                         const std::function<bool(const std::filesystem::path&)>& in_synced_folder);

}  // namespace tavlen::core

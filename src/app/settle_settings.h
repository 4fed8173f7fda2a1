// Putting the settings in order before anyone sees them, as the settle step of every load
// (core/settings_load.h): the channels folder gets a value, a channels folder the person did not
// choose moves away from an earlier default place, and a workspace-folder rename the application
// was stopped in is finished from its journal. Problems become warnings under
// `desktop_lib::commands`.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/settings.h"

namespace tavlen::app {

// The settle step of every load (core/settings_load.h), installed by `install_parts`: settles the
// channels folder and, when the settings file's place is known, finishes a workspace-folder rename
// from its journal.
void settle_loaded_settings(core::SettingsStore& store, core::AppConfig& config, bool located);

// Gives `vaults_root` a value when it has none, and moves one the person did not choose away from
// the earlier default (~/Documents/Orvek Vaults) or from a default-named folder inside a file-sync
// service's folder (`in_synced_folder`, asked only then); the old root goes to the end of
// `previous_vaults_roots`. Answers the channels folder in use afterwards.
std::filesystem::path settle_vaults_root(core::AppConfig& config, const std::filesystem::path& home,
                                         const std::filesystem::path& default_root,
                                         const std::function<bool(const std::filesystem::path&)>& in_synced_folder);

}  // namespace tavlen::app

// Putting the settings in order before anyone sees them, as the settle step of every load
// (core/settings_load.h): the channels folder gets a value, a channels folder the person did not
// choose moves away from an earlier default place, and a workspace-folder rename the application
// was stopped in is finished from its journal, and the workspaces' folders lose the marked
// staging folders of folder copies a stopped run left. Problems become warnings under
// `desktop_lib::commands`.
#pragma once

#include "core/settings.h"

namespace tavlen::app {

// The settle step of every load (core/settings_load.h), installed by `install_parts`: settles the
// channels folder, when the settings file's place is known finishes a workspace-folder rename
// from its journal, then sweeps the stopped copies' staging folders.
void settle_loaded_settings(core::SettingsStore& store, core::AppConfig& config, bool located);

}  // namespace tavlen::app

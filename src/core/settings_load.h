// Loading `config.json` for the first time in a run. A `config.json` that exists but cannot be
// read or parsed is never overwritten: it is renamed aside, without replacing, to
// "config.json.unreadable-<unix ms>" (then "-2", "-3" ...). When that rename fails, no save
// replaces `config.json` for the rest of the run. Problems become warnings under
// `desktop_lib::commands`; the load always answers a usable record.
//
// Before anyone sees the record, the installed settle step puts it in order (the application's
// own, app/settle_settings.h: the channels folder and an unfinished workspace-folder rename).
#pragma once

#include "core/settings.h"

namespace tavlen::core {

// Puts a loaded record in order; `located` tells whether the settings file's place is known.
// Called with `store.cache_mutex` held; writes with `store.write_file_locked` only.
using SettleSettings = void (*)(SettingsStore& store, AppConfig& config, bool located);

// Installs the settle step of every later load. Thread-safe; installed once at start-up.
void install_settings_settle(SettleSettings settle);

// The load. Called by read_app_config (and save_app_config before the first load) with
// `store.cache_mutex` held; writes with `store.write_file_locked`, never with save_app_config.
AppConfig load_app_config_file(SettingsStore& store);

}  // namespace tavlen::core

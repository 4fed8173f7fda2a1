// The commands on the channels folder (the page calls it the workspaces folder): choosing it by
// path or with the folder dialog, telling which it is or would be, settling it as a settings load
// does, and listing the folders directly inside it and the other places channels live.
//
// Locks: the writers hold `config_write_lock` from their read of the settings to the end of the
// save, never while a folder is made or the person chooses; the readers take none of their own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/call.h"
#include "core/settings.h"

namespace tavlen::vaults {

// The folders directly in each channel root of the settings (the root, the earlier roots, the
// workspace folders; a root equal as written to an earlier one is passed over): real folders, not
// links, whose names do not begin with "."; each path once. Roots and entries that cannot be read
// add nothing.
std::vector<std::string> vaults_root_dirs(const core::AppConfig& settings);

// `set_vaults_root` {path} -> null. A path that is not absolute or has a "." or ".." component is
// refused before anything is made.
void set_vaults_root_command(core::Call call, core::Managed& app);
// `peek_vaults_root` {} -> the root stored, else the default one; nothing made or saved.
void peek_vaults_root_command(core::Call call, core::Managed& app);
// `get_vaults_root` {} -> the settled root, saved (a failed save is not reported) and made.
void get_vaults_root_command(core::Call call, core::Managed& app);
// `pick_vaults_root` {} -> the chosen folder, made and stored; null when the person cancelled.
void pick_vaults_root_command(core::Call call, core::Managed& app);
// `list_vaults_root_dirs` {} -> vaults_root_dirs of the settings.
void list_vaults_root_dirs_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults

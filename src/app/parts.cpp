/*
 * Fills the hooks that lower subsystems leave open with functions from the layers above them.
 * `install_parts` only hands over function pointers; the work behind them runs when the owning
 * subsystem calls a hook, so a hook called before it does not reach these functions.
 */
#include "app/parts.h"

#include "app/settle_settings.h"
#include "core/settings_load.h"
#include "health/sync_services.h"
#include "index/index_connection.h"
#include "index/note_files.h"
#include "notes/file_types.h"
#include "notes/trash.h"
#include "pictures/picture_paths.h"
#include "notes/watcher_batching_thread.h"
#include "vaults/background_vaults.h"
#include "vaults/channel_parts.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"
#include "workspaces/kept_records.h"
#include "workspaces/rename_workspace_folder.h"

namespace tavlen::app {

namespace {

// Before a workspace's folder is renamed, every channel open in it is closed.
void close_channels_in_folder(core::Managed& app, const std::filesystem::path& folder) {
  auto& registry = vaults::vault_state(app).vault_registry;
  for (const auto& root : vaults::vaults_under_folder(registry, folder)) vaults::unregister_vault_folder(registry, root);
}

// Before a channel's record is rewritten as kept here, the channel is closed.
void close_channel_at_folder(core::Managed& app, const std::filesystem::path& folder) {
  vaults::unregister_vault_folder(vaults::vault_state(app).vault_registry, folder);
}

std::function<bool(const std::filesystem::path&)> sync_service_test(const std::filesystem::path& home) {
  // The home folder is bound here, and the result is then asked about one path at a time.
  return health::is_sync_service_path(home);
}

}  // namespace

void install_parts() {
  vaults::install_channel_parts(vaults::ChannelParts{
      .open_index = &index::open_index_connection,
      .start_watch = &notes::start_vault_watch,
      .sweep_leftover_temp_files = &pictures::sweep_channel_leftovers,
      .sync_service_test = &sync_service_test,
  });
  index::install_added_note_types(&notes::added_note_types_for);
  core::install_settings_settle(&settle_loaded_settings);
  // The functions given to these two hooks share a signature, so swapping them would compile: the
  // first closes every channel in a folder, the second the one channel at it.
  workspaces::install_channel_closer(&close_channels_in_folder);
  workspaces::install_channel_unregister(&close_channel_at_folder);
}

}  // namespace tavlen::app

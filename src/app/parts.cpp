#include "app/parts.h"

#include "app/settle_settings.h"
#include "core/settings_load.h"
#include "index/index_connection.h"
#include "notes/trash.h"
#include "notes/watcher_batching_thread.h"
#include "vaults/channel_parts.h"

namespace tavlen::app {

void install_parts() {
  vaults::install_channel_parts(vaults::ChannelParts{
      .open_index = &index::open_index_connection,
      .start_watch = &notes::start_vault_watch,
      .sweep_leftover_temp_files = &notes::sweep_leftover_temp_files,
  });
  core::install_settings_settle(&settle_loaded_settings);
}

}  // namespace tavlen::app

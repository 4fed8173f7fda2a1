#include "core/commands.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "docstore/docstore_commands.h"
#include "shell/window_commands.h"
#include "vaults/commands.h"
#include "vaults/looks_like_channel_folder.h"
#include "vaults/vault_stamp.h"
#include "workspaces/home_dir.h"

namespace tavlen::core {

namespace {

// One row per command: its exact name, how it runs, its handler. Kept in name order.
constexpr std::array kRows{
    CommandRow{"get_vault_epoch", Run::spawned, &vaults::get_vault_epoch_command},
    CommandRow{"home_dir", Run::spawned, &workspaces::home_dir_command},
    CommandRow{"is_vault", Run::spawned, &vaults::is_vault_command},
    CommandRow{"peek_vault_stamp", Run::spawned, &vaults::peek_vault_stamp_command},
    CommandRow{"quit_ready", Run::quick, &shell::quit_ready_command},
    CommandRow{"reveal_on_launch", Run::quick, &shell::reveal_on_launch_command},
    CommandRow{"append_yjs_update", Run::spawned, &docstore::append_yjs_update_command},
    CommandRow{"clear_yjs_doc", Run::spawned, &docstore::clear_yjs_doc_command},
    CommandRow{"get_note_ui_state", Run::spawned, &docstore::get_note_ui_state_command},
    CommandRow{"get_sync_marker", Run::spawned, &docstore::get_sync_marker_command},
    CommandRow{"list_yjs_state_vectors", Run::spawned, &docstore::list_yjs_state_vectors_command},
    CommandRow{"load_yjs_state", Run::spawned, &docstore::load_yjs_state_command},
    CommandRow{"prune_yjs_docs", Run::spawned, &docstore::prune_yjs_docs_command},
    CommandRow{"save_yjs_disk_replica", Run::spawned, &docstore::save_yjs_disk_replica_command},
    CommandRow{"save_yjs_disk_replica_pending", Run::spawned,
               &docstore::save_yjs_disk_replica_pending_command},
    CommandRow{"save_yjs_snapshot", Run::spawned, &docstore::save_yjs_snapshot_command},
    CommandRow{"save_yjs_state_vectors", Run::spawned, &docstore::save_yjs_state_vectors_command},
    CommandRow{"set_note_ui_state", Run::spawned, &docstore::set_note_ui_state_command},
    CommandRow{"set_sync_marker", Run::spawned, &docstore::set_sync_marker_command},
};

}  // namespace

const CommandTable& shipped_commands() {
  static const CommandTable table = [] {
    auto made = CommandTable::make(kRows);
    if (!made) {
      // A build with a broken table cannot answer anything; say so and stop at once.
      std::fprintf(stderr, "tavlen: %s\n", made.error().c_str());
      std::abort();
    }
    return std::move(*made);
  }();
  return table;
}

}  // namespace tavlen::core

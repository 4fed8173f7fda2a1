/*
 * Names the commands a call can reach and turns them, on first use, into the table that dispatch
 * searches. The run kind in a row decides where its handler works: a quick one holds the
 * delivering thread until it returns, while spawned and blocking ones become tasks on the
 * runtime's two pools. The rows are a compile-time constant, handed out as they stand by one
 * function; the other checks and sorts a copy, so the order written here has no effect on lookups.
 */
#include "core/commands.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "docstore/docstore_commands.h"
#include "index/index_commands.h"
#include "index/search_commands.h"
#include "notes/file_types.h"
#include "notes/note_commands.h"
#include "shell/window_commands.h"
#include "vaults/background_vaults.h"
#include "vaults/commands.h"
#include "vaults/looks_like_channel_folder.h"
#include "vaults/open_vault.h"
#include "vaults/session_gate.h"
#include "vaults/vault_stamp.h"
#include "workspaces/home_dir.h"

namespace tavlen::core {

namespace {

// One row per command: its exact name, how it runs, its handler. Kept in name order.
constexpr std::array kRows{
    CommandRow{"append_yjs_update", Run::spawned, &docstore::append_yjs_update_command},
    CommandRow{"clear_yjs_doc", Run::spawned, &docstore::clear_yjs_doc_command},
    CommandRow{"close_background_vault", Run::spawned, &vaults::close_background_vault_command},
    CommandRow{"create_folder", Run::spawned, &notes::create_folder_command},
    CommandRow{"create_note", Run::spawned, &notes::create_note_command},
    CommandRow{"create_vault", Run::blocking, &vaults::create_vault_command},
    CommandRow{"delete_file", Run::spawned, &notes::delete_file_command},
    CommandRow{"delete_folder_if_empty", Run::spawned, &notes::delete_folder_if_empty_command},
    CommandRow{"delete_path", Run::spawned, &notes::delete_path_command},
    CommandRow{"detach_vault_folder", Run::spawned, &vaults::detach_vault_folder_command},
    CommandRow{"empty_trash", Run::spawned, &notes::empty_trash_command},
    CommandRow{"ensure_folder", Run::spawned, &notes::ensure_folder_command},
    CommandRow{"forget_vault_identity", Run::spawned, &vaults::forget_vault_identity_command},
    CommandRow{"get_note_ui_state", Run::spawned, &docstore::get_note_ui_state_command},
    CommandRow{"get_sync_marker", Run::spawned, &docstore::get_sync_marker_command},
    CommandRow{"get_vault_config", Run::spawned, &vaults::get_vault_config_command},
    CommandRow{"get_vault_epoch", Run::spawned, &vaults::get_vault_epoch_command},
    CommandRow{"get_vault_start", Run::spawned, &vaults::get_vault_start_command},
    CommandRow{"get_vault_types", Run::spawned, &vaults::get_vault_types_command},
    CommandRow{"home_dir", Run::spawned, &workspaces::home_dir_command},
    CommandRow{"is_vault", Run::spawned, &vaults::is_vault_command},
    CommandRow{"list_children", Run::spawned, &notes::list_children_command},
    CommandRow{"list_tree", Run::spawned, &notes::list_tree_command},
    CommandRow{"list_yjs_state_vectors", Run::spawned, &docstore::list_yjs_state_vectors_command},
    CommandRow{"load_yjs_state", Run::spawned, &docstore::load_yjs_state_command},
    CommandRow{"note_executable_states", Run::quick, &notes::note_executable_states_command},
    CommandRow{"note_exists", Run::spawned, &notes::note_exists_command},
    CommandRow{"note_held", Run::spawned, &notes::note_held_command},
    CommandRow{"note_session", Run::spawned, &vaults::note_session_command},
    CommandRow{"open_background_vault", Run::blocking, &vaults::open_background_vault_command},
    CommandRow{"open_vault", Run::blocking, &vaults::open_vault_command},
    CommandRow{"open_vault_in_root", Run::blocking, &vaults::open_vault_in_root_command},
    CommandRow{"peek_vault_stamp", Run::spawned, &vaults::peek_vault_stamp_command},
    CommandRow{"pick_vault", Run::blocking, &vaults::pick_vault_command},
    CommandRow{"prune_yjs_docs", Run::spawned, &docstore::prune_yjs_docs_command},
    CommandRow{"quit_ready", Run::quick, &shell::quit_ready_command},
    CommandRow{"read_external_file", Run::spawned, &notes::read_external_file_command},
    CommandRow{"read_note", Run::spawned, &notes::read_note_command},
    CommandRow{"rebuild_index", Run::blocking, &index::rebuild_index_command},
    CommandRow{"rename_path", Run::spawned, &notes::rename_path_command},
    CommandRow{"reveal_on_launch", Run::quick, &shell::reveal_on_launch_command},
    CommandRow{"save_yjs_disk_replica", Run::spawned, &docstore::save_yjs_disk_replica_command},
    CommandRow{"save_yjs_disk_replica_pending", Run::spawned, &docstore::save_yjs_disk_replica_pending_command},
    CommandRow{"save_yjs_snapshot", Run::spawned, &docstore::save_yjs_snapshot_command},
    CommandRow{"save_yjs_state_vectors", Run::spawned, &docstore::save_yjs_state_vectors_command},
    CommandRow{"search_notes", Run::spawned, &index::search_notes_command},
    CommandRow{"set_file_types", Run::quick, &notes::set_file_types_command},
    CommandRow{"set_note_executable", Run::quick, &notes::set_note_executable_command},
    CommandRow{"set_note_ui_state", Run::spawned, &docstore::set_note_ui_state_command},
    CommandRow{"set_sync_marker", Run::spawned, &docstore::set_sync_marker_command},
    CommandRow{"set_vault_config", Run::spawned, &vaults::set_vault_config_command},
    CommandRow{"set_vault_start", Run::spawned, &vaults::set_vault_start_command},
    CommandRow{"set_vault_types", Run::spawned, &vaults::set_vault_types_command},
    CommandRow{"trash_note", Run::spawned, &notes::trash_note_command},
    CommandRow{"write_note", Run::spawned, &notes::write_note_command},
    CommandRow{"write_note_if_missing", Run::spawned, &notes::write_note_if_missing_command},
    CommandRow{"write_trash_copy", Run::spawned, &notes::write_trash_copy_command},
};

}  // namespace

// The span points at the constant array itself, so it stays valid for the whole run and costs no
// copy. Its rows come in the order written above, not in the table's search order, and have not
// been through the checks of CommandTable::make; a table built from them together with further
// rows must go through make, which refuses a name that both sets hold.
std::span<const CommandRow> shipped_command_rows() { return kRows; }

const CommandTable& shipped_commands() {
  // A local static is initialized once even when several threads arrive together; the late ones
  // wait until the table is complete. After that the table is only read, so callers share it
  // without a lock.
  static const CommandTable table = [] {
    // make copies the rows and sorts the copy by name length, then by bytes: append_yjs_update is
    // first in the array, but home_dir, with 8 characters, comes first in the table, followed by
    // is_vault.
    auto made = CommandTable::make(kRows);
    // Fails for an empty name, a null handler or a name given twice. A second read_note row, for
    // example, would print "tavlen: the command read_note is in the table twice". The compiler
    // accepts such rows, so the mistake appears only when the table is first asked for.
    if (!made) {
      // A build with a broken table cannot answer anything; say so and stop at once.
      std::fprintf(stderr, "tavlen: %s\n", made.error().c_str());
      std::abort();
    }
    // Moving hands the sorted rows to the static instead of copying them; the local result is not
    // used again.
    return std::move(*made);
  }();
  // The reference stays valid until the statics are destroyed at program exit, so callers may keep
  // it while the program runs.
  return table;
}

}  // namespace tavlen::core

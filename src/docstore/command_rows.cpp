/*
 * Maps the document store's command names to their handlers, in a table fixed at compile time.
 * Each row also carries a run mode, `spawned` throughout. Handlers are plain function pointers, so
 * a row holds no state; whatever a handler needs comes in with the call. A new command needs a row
 * here as well as its handler, and nothing in this table checks the name order or catches a name
 * entered twice.
 */
#include "docstore/command_rows.h"

#include <array>

#include "docstore/docstore_commands.h"

namespace tavlen::docstore {
namespace {

// Kept in name order.
constexpr std::array kRows{
    core::CommandRow{"append_yjs_update", core::Run::spawned, &append_yjs_update_command},
    core::CommandRow{"clear_yjs_doc", core::Run::spawned, &clear_yjs_doc_command},
    core::CommandRow{"get_note_ui_state", core::Run::spawned, &get_note_ui_state_command},
    core::CommandRow{"get_sync_marker", core::Run::spawned, &get_sync_marker_command},
    core::CommandRow{"list_yjs_state_vectors", core::Run::spawned, &list_yjs_state_vectors_command},
    core::CommandRow{"load_yjs_state", core::Run::spawned, &load_yjs_state_command},
    core::CommandRow{"prune_yjs_docs", core::Run::spawned, &prune_yjs_docs_command},
    core::CommandRow{"save_yjs_disk_replica", core::Run::spawned, &save_yjs_disk_replica_command},
    core::CommandRow{"save_yjs_disk_replica_pending", core::Run::spawned, &save_yjs_disk_replica_pending_command},
    core::CommandRow{"save_yjs_snapshot", core::Run::spawned, &save_yjs_snapshot_command},
    core::CommandRow{"save_yjs_state_vectors", core::Run::spawned, &save_yjs_state_vectors_command},
    core::CommandRow{"set_note_ui_state", core::Run::spawned, &set_note_ui_state_command},
    core::CommandRow{"set_sync_marker", core::Run::spawned, &set_sync_marker_command},
};

}  // namespace

// The array has static storage, so the span stays valid for the life of the process, and its
// length follows the rows.
std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::docstore

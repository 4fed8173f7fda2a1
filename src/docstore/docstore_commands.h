// The document store's commands. Each is vault-scoped: it reads its arguments or its binary frame
// (meta and payload cuts first, so a bad frame is answered before any channel check), passes the
// vault guard, then runs its store operation under the channel's index lock and answers after
// releasing it (the two byte replies are built after the release). The note UI state commands
// always act on the foreground channel and ignore a `vault` argument.
#pragma once

#include "core/call.h"

namespace tavlen::docstore {

void append_yjs_update_command(core::Call call, core::Managed& app);
void load_yjs_state_command(core::Call call, core::Managed& app);
void save_yjs_snapshot_command(core::Call call, core::Managed& app);
void save_yjs_disk_replica_command(core::Call call, core::Managed& app);
void save_yjs_disk_replica_pending_command(core::Call call, core::Managed& app);
void save_yjs_state_vectors_command(core::Call call, core::Managed& app);
void list_yjs_state_vectors_command(core::Call call, core::Managed& app);
void clear_yjs_doc_command(core::Call call, core::Managed& app);
void prune_yjs_docs_command(core::Call call, core::Managed& app);
void get_sync_marker_command(core::Call call, core::Managed& app);
void set_sync_marker_command(core::Call call, core::Managed& app);
void get_note_ui_state_command(core::Call call, core::Managed& app);
void set_note_ui_state_command(core::Call call, core::Managed& app);

}  // namespace tavlen::docstore

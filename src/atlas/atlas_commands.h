// The atlas's commands. Every one finds the account's atlas by its `account` argument and none but
// atlas_open creates one; for an account without an atlas each does nothing and answers null (or
// the empty view, snapshot or list).
//
//   atlas_open {account} -> null                 atlas_close {account} -> null
//   atlas_forget {account} -> null               atlas_set_context {account, context} -> null
//   atlas_confirm {account, answers} -> null
//   atlas_notes_changed {account, vault, paths} -> null
//   atlas_unconfirmed {account, scope, limit} -> [{from, target}...] (at most 500)
//   atlas_view {focus?, notes?, scope?, account} -> the view around the focus
//   atlas_snapshot {notes?, scope?, account} -> {nodes, edges}
//
// Arguments are all read before any lock; an unreadable one refuses the call and changes nothing.
// Locks: the channel estate's lock first, then the atlas lock (for the commands that need the
// channels: view, snapshot, unconfirmed, notes_changed); the others take the atlas lock alone. No
// JSON text is written under either lock.
#pragma once

#include "core/call.h"

namespace tavlen::atlas {

inline constexpr const char* kPreviewNotBuilt = "The atlas preview is not in this build";

void atlas_open_command(core::Call call, core::Managed& app);
void atlas_close_command(core::Call call, core::Managed& app);
void atlas_forget_command(core::Call call, core::Managed& app);
void atlas_set_context_command(core::Call call, core::Managed& app);
void atlas_confirm_command(core::Call call, core::Managed& app);
void atlas_notes_changed_command(core::Call call, core::Managed& app);
void atlas_unconfirmed_command(core::Call call, core::Managed& app);
void atlas_view_command(core::Call call, core::Managed& app);
void atlas_snapshot_command(core::Call call, core::Managed& app);

}  // namespace tavlen::atlas

// The page's note, tree, create/rename/delete and trash commands: each reads its arguments by
// key, passes the vault guard, runs its note-layer body on the channel's root and, where the index
// must follow a change, runs one index operation under the channel's own lock. A change made on
// disk answers its success even when the index step after it fails: the failure is logged as a
// warning and the watcher indexes the change again.
//
// Locks: the registry lock only inside the guard; the channel's own lock only around the index
// step, never with the registry lock.
#pragma once

#include "core/call.h"

namespace tavlen::notes {

void read_note_command(core::Call call, core::Managed& app);
void write_note_command(core::Call call, core::Managed& app);
void write_note_if_missing_command(core::Call call, core::Managed& app);
void note_exists_command(core::Call call, core::Managed& app);
// note_hashes {paths} -> [sha256 hex of the file's bytes, or null when no file can be read there],
// in the order of `paths`: one call answers what many notes hold now.
void note_hashes_command(core::Call call, core::Managed& app);
void note_held_command(core::Call call, core::Managed& app);
void read_external_file_command(core::Call call, core::Managed& app);
void list_tree_command(core::Call call, core::Managed& app);
void list_children_command(core::Call call, core::Managed& app);
void create_note_command(core::Call call, core::Managed& app);
void create_folder_command(core::Call call, core::Managed& app);
void ensure_folder_command(core::Call call, core::Managed& app);
void rename_path_command(core::Call call, core::Managed& app);
void delete_file_command(core::Call call, core::Managed& app);
void delete_path_command(core::Call call, core::Managed& app);
void delete_folder_if_empty_command(core::Call call, core::Managed& app);
void trash_note_command(core::Call call, core::Managed& app);
void write_trash_copy_command(core::Call call, core::Managed& app);
// `write_app_trash_copy` {path, stamp, content}: the copy goes to the trash of the settings folder,
// for text whose channel is no longer open (its folder gone); `path` is "<channel folder name>/<note
// path>", the folder name a label only (write_labelled_copy_to_trash); answers the copy's full path.
void write_app_trash_copy_command(core::Call call, core::Managed& app);
void empty_trash_command(core::Call call, core::Managed& app);

}  // namespace tavlen::notes

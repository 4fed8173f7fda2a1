// The commands that bring sets of files across a channel's edge: template files written into a
// channel (a whole set into the foreground channel, or one file into any channel folder on this
// computer), and imports into and exports out of the foreground channel. Each reads its arguments
// by key, runs its body (notes/template_files.h, notes/import_export.h) in the command's own task
// (imports and exports on the blocking pool, where their rows put them: a copy lasts as long as the
// files are large), and where notes arrived has the index take them all in one `index_notes` batch.
//
// Locks: the registry lock only inside the guard; the channel's own lock only around the one
// index batch, never with the registry lock. The copying and writing run with no lock held.
#pragma once

#include "core/call.h"

namespace tavlen::notes {

void add_template_file_command(core::Call call, core::Managed& app);
void template_file_exists_command(core::Call call, core::Managed& app);
void write_template_files_command(core::Call call, core::Managed& app);
void import_paths_command(core::Call call, core::Managed& app);
void export_path_command(core::Call call, core::Managed& app);

}  // namespace tavlen::notes

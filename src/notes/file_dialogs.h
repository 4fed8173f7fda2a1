// The commands that ask the person for places outside the channels through the desktop's file
// dialogs (platform/file_dialogs.h): a file to save to, files to open, a folder. Each waits for
// the dialog and answers absolute paths as text, or null when the person cancelled; none reads or
// writes a file. No lock.
#pragma once

#include "core/call.h"

namespace tavlen::notes {

// `save_file` {defaultName} -> the chosen path, or null.
void save_file_command(core::Call call, core::Managed& app);
// `pick_files` {} -> the chosen paths in the dialog's order, or null.
void pick_files_command(core::Call call, core::Managed& app);
// `pick_folder` {start?} -> the chosen folder, or null; the dialog starts in `start` when that is a
// folder (links followed).
void pick_folder_command(core::Call call, core::Managed& app);

}  // namespace tavlen::notes

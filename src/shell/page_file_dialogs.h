// The serve door's file dialogs (platform/file_dialogs.h), answered by the chooser the page draws.
// A dialog tells the pages on the event stream `file-dialog:open` {id, kind: "folder" | "files" |
// "save", start?, name?} and waits; the first page to answer with `answer_file_dialog` ends it, and
// `file-dialog:closed` {id} lets the other pages take their chooser down. An answer is checked
// against the chooser's places (shell/dialog_places.h) before the waiting command sees it; a refused
// answer leaves the dialog open. A dialog no page can answer (none on the event stream when it
// opens, or every page told of it gone since) answers cancelled, and so does one asked for while
// four are open.
//
// Locks: one mutex of its own around the open dialogs and the event streams, held only to note or
// take them, never while a dialog waits, an event is emitted or the disk is looked at.
#pragma once

#include <cstdint>

#include "core/call.h"

namespace tavlen::shell {

// Makes the page's chooser the process's dialogs, unless dialogs are installed already (a test's).
void install_page_file_dialogs(core::Managed& app);
// Takes them back; every open dialog answers cancelled.
void remove_page_file_dialogs();

// The serve door's event streams, by listener id, as they open and close.
void page_stream_opened(std::uint64_t stream);
void page_stream_closed(std::uint64_t stream);

// `answer_file_dialog` {id, paths: [string] | null} -> null. Null: cancelled. A "folder" or "save"
// dialog takes one path, a "files" dialog one or more. "No file dialog {id} is open." once the
// dialog has ended.
void answer_file_dialog_command(core::Call call, core::Managed& app);

}  // namespace tavlen::shell

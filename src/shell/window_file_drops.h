// Files dragged from the desktop onto the web view reach the page as "drag-drop" events
// (shell/dropped_files.h). A drag is taken from WebKit only when it comes from outside the program
// and carries a URI list; every other drag, the page's own HTML5 drags included, stays WebKit's.
// The URI list is asked for at the drag's first motion, so "over" events name the paths once they
// are known. GTK emits "drag-leave" just before "drag-drop"; the leave is sent from an idle callback
// and dropped when a drop follows. Included by the window module only; main thread only, no locks.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace tavlen::shell {

using EmitToPage = void (*)(std::string_view event, std::string_view payload_json);

// Connects the handlers to `view` for its lifetime.
void connect_file_drops(GtkWidget* view, EmitToPage emit);

}  // namespace tavlen::shell

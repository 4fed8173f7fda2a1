// The window's dialogs, part of the window module: GTK's native file chooser (which goes through
// the desktop portal where one runs) for the file dialogs of platform/file_dialogs.h and the
// dialog plug-in's open and save boxes, and GTK message boxes for the plug-in's message box and
// the page's own alert and confirm. Every dialog runs on the GTK main thread, modal to the main
// window. The blocking dialogs hold a lock of their own only to note and answer their waiters.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/window_door.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace tavlen::shell {

// Makes the chooser the process's file dialogs, each parented to what `parent` answers (asked on
// the main thread; null: no parent). Main thread.
void install_window_file_dialogs(std::function<GtkWindow*()> parent);
// Takes them back; every dialog still waited for answers cancelled. Main thread.
void remove_window_file_dialogs();

// The dialog plug-in's operations, answered once the person has answered (main thread):
//   dialog:open {directory?, multiple?, defaultPath?, title?} -> path, [paths] or null
//   dialog:save {defaultPath?, title?} -> path or null
//   dialog:message {message, title?, kind?: "info"|"warning"|"error", buttons?: "ok"|"okCancel"}
//     -> null, or with "okCancel" true for OK and false otherwise
// Any other "dialog:" operation is refused.
void answer_dialog_operation(GtkWindow* parent, std::string_view operation, const std::string& body,
                             CommandAnswerFn reply, const std::string& product_name);

// The page's alert and confirm become native message boxes (confirm: true for OK); its prompt and
// the leave-page question stay WebKit's own. Main thread.
void connect_script_dialogs(WebKitWebView* view);

}  // namespace tavlen::shell

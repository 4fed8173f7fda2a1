// The window door joined to the program: its calls go to the same `dispatch_command` as the serve
// door's and every event of the process-wide emitter reaches its page. Thread-safe as the
// dispatcher and the emitter are.
#pragma once

#include "core/dispatcher.h"
#include "core/state.h"
#include "shell/window_door.h"

namespace tavlen::shell {

// The window door's command handler over a table: the body is read as the serve door reads it (no
// bytes: no arguments; bytes of a binary call: the frame; else JSON arguments).
CommandHandler dispatcher_handler(const core::CommandTable& table, core::Managed& app);

// The setup hook's services with the program's state: the own folders go to `app_folders`.
SetupServices app_setup_services(core::Managed& app);

// The setup hook without a window, for the serve door: the same steps, the lifecycle placed in
// `lifecycle_slot()`, no sizing and no watchdog.
std::expected<void, std::string> setup_without_window(core::Managed& app, std::vector<std::string> args);

// Runs the program with its window: the setup hook's own folders go to `app_folders`, calls go to
// `table`, emitted events to the page. Returns the exit status.
int run_window_door(const core::CommandTable& table, int argc, char** argv);

}  // namespace tavlen::shell

// The window door joined to the program: its calls go to the same `dispatch_command` as the serve
// door's, every event of the process-wide emitter reaches its page, and the quick command
// `reveal_on_launch` reveals its window. Thread-safe as the dispatcher and the emitter are.
#pragma once

#include "core/dispatcher.h"
#include "core/state.h"
#include "shell/window_door.h"

namespace tavlen::shell {

// `reveal_on_launch`: no arguments; answers true when it showed the main window, false on a quiet
// launch (the window stays hidden).
void reveal_on_launch_command(core::Call call, core::Managed& app);

// The least of `quit_ready` until the quit flow is built: the page has saved, so the window door
// ends the program (exit status 0). Without a window door it only answers null.
void quit_ready_command(core::Call call, core::Managed& app);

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

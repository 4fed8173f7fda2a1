// The desktop subsystem's commands. Each finds the placed `Lifecycle` (or, before the setup hook
// has placed one, a default one that keeps nothing on disk) and answers once.
#pragma once

#include "core/call.h"
#include "desktop/lifecycle.h"

namespace tavlen::desktop {

// The placed lifecycle, else the process's default one.
Lifecycle& placed_lifecycle();

void quit_ready_command(core::Call call, core::Managed& app);
void note_update_restart_command(core::Call call, core::Managed& app);
void clear_update_restart_command(core::Call call, core::Managed& app);
void set_tray_status_command(core::Call call, core::Managed& app);
void hide_main_window_command(core::Call call, core::Managed& app);
void reveal_on_launch_command(core::Call call, core::Managed& app);
void get_open_at_login_command(core::Call call, core::Managed& app);
void set_open_at_login_command(core::Call call, core::Managed& app);
void update_launch_place_command(core::Call call, core::Managed& app);
void move_to_applications_command(core::Call call, core::Managed& app);
void clipboard_write_command(core::Call call, core::Managed& app);
void computer_name_command(core::Call call, core::Managed& app);

}  // namespace tavlen::desktop

#include "desktop/command_rows.h"

#include <array>

#include "desktop/commands.h"

namespace tavlen::desktop {
namespace {

// Kept in name order. The clipboard write waits up to 10 s for the main thread, so it and the
// host-name lookup run on the blocking pool rather than a worker.
constexpr std::array kRows{
    core::CommandRow{"clear_update_restart", core::Run::quick, &clear_update_restart_command},
    core::CommandRow{"clipboard_write", core::Run::blocking, &clipboard_write_command},
    core::CommandRow{"computer_name", core::Run::blocking, &computer_name_command},
    core::CommandRow{"get_open_at_login", core::Run::quick, &get_open_at_login_command},
    core::CommandRow{"hide_main_window", core::Run::quick, &hide_main_window_command},
    core::CommandRow{"move_to_applications", core::Run::spawned, &move_to_applications_command},
    core::CommandRow{"note_update_restart", core::Run::quick, &note_update_restart_command},
    core::CommandRow{"quit_ready", core::Run::quick, &quit_ready_command},
    core::CommandRow{"reveal_on_launch", core::Run::quick, &reveal_on_launch_command},
    core::CommandRow{"set_open_at_login", core::Run::quick, &set_open_at_login_command},
    core::CommandRow{"set_tray_status", core::Run::quick, &set_tray_status_command},
    core::CommandRow{"update_launch_place", core::Run::quick, &update_launch_place_command},
};

}  // namespace

std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::desktop

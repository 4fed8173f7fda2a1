#include "shell/command_rows.h"

#include <array>

#include "shell/channel_file_origin.h"
#include "shell/window_commands.h"

namespace tavlen::shell {
namespace {

// Kept in name order.
constexpr std::array kRows{
    core::CommandRow{"channel_file_url", core::Run::spawned, &channel_file_url_command},
    core::CommandRow{"quit_ready", core::Run::quick, &quit_ready_command},
    core::CommandRow{"reveal_on_launch", core::Run::quick, &reveal_on_launch_command},
};

}  // namespace

std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::shell

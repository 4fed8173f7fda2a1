// The command rows of the doors themselves (channel files, the serve door's file chooser), joined by the doors
// to the application's rows (shell/shipped_commands.h). Each row: the command's exact name, how it runs, its handler.
#pragma once

#include <span>

#include "core/call.h"

namespace tavlen::shell {

std::span<const core::CommandRow> command_rows();

}  // namespace tavlen::shell

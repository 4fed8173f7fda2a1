// The table the doors answer from: the application's rows (app/commands.h) and the doors' own
// (command_rows.h). Made once, on first use.
#pragma once

#include <vector>

#include "core/dispatcher.h"

namespace tavlen::shell {

// The application's rows and the doors' own, in name order, for doors that add rows of their own
// (the host tests' door).
std::vector<core::CommandRow> shipped_command_rows();

const core::CommandTable& shipped_commands();

}  // namespace tavlen::shell

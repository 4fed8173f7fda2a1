// The application's command table: the rows of every subsystem, joined. Made once, on first use.
// The doors add their own rows (shell/shipped_commands.h).
#pragma once

#include <span>
#include <vector>

#include "core/dispatcher.h"

namespace tavlen::app {

// Every subsystem's rows, in name order.
std::vector<core::CommandRow> shipped_command_rows();

// The table of `rows`; a name given twice ends the process with the table's own text.
core::CommandTable make_command_table(std::span<const core::CommandRow> rows);

// The table of `shipped_command_rows()`.
const core::CommandTable& shipped_commands();

}  // namespace tavlen::app

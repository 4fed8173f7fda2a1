// The shipped command table: every command that is built, one row each. Made once, on first use.
#pragma once

#include <span>

#include "core/dispatcher.h"

namespace tavlen::core {

const CommandTable& shipped_commands();

// The rows of the shipped table, for doors that add rows of their own (the host tests' door).
std::span<const CommandRow> shipped_command_rows();

}  // namespace tavlen::core

#include "shell/command_rows.h"

namespace tavlen::shell {

// The doors' own commands; the window and lifecycle commands are the desktop subsystem's.
std::span<const core::CommandRow> command_rows() { return {}; }

}  // namespace tavlen::shell

// The command rows of this subsystem (the index rebuild, search and the note queries), joined
// into the shipped table by the application (app/commands.h). Each row: the command's exact name,
// how it runs, its handler.
#pragma once

#include <span>

#include "core/call.h"

namespace tavlen::index {

std::span<const core::CommandRow> command_rows();

}  // namespace tavlen::index

// The command rows of this subsystem (reading, writing, listing, renaming and trashing notes and folders, and the file-type lists), joined into the shipped table by
// the application (app/commands.h). Each row: the command's exact name, how it runs, its handler.
#pragma once

#include <span>

#include "core/call.h"

namespace tavlen::notes {

std::span<const core::CommandRow> command_rows();

}  // namespace tavlen::notes

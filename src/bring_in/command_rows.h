// The command rows of this subsystem (checking an outside folder before it is brought in, the
// brought-in mark, subfolder listings, folder sizes and free space), joined into the shipped table
// by the application (app/commands.h). Each row: the command's exact name, how it runs, its handler.
#pragma once

#include <span>

#include "core/call.h"

namespace tavlen::bring_in {

std::span<const core::CommandRow> command_rows();

}  // namespace tavlen::bring_in

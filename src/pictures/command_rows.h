// The command rows of this subsystem (pictures, embeds and map tiles), joined into the shipped table
// by the application (app/commands.h). Each row: the command's exact name, how it runs, its handler.
#pragma once

#include <span>

#include "core/call.h"

namespace tavlen::pictures {

std::span<const core::CommandRow> command_rows();

}  // namespace tavlen::pictures

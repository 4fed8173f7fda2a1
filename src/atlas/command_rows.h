// The command rows of the atlas, joined into the shipped table by the application
// (app/commands.h). Each row: the command's exact name, how it runs, its handler.
#pragma once

#include <span>

#include "core/call.h"

namespace tavlen::atlas {

std::span<const core::CommandRow> command_rows();

}  // namespace tavlen::atlas

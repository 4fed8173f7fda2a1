// The command rows of channel health (the check report, the statistics, the disk-delete signature
// and the sync-service name), joined into the shipped table by the application (app/commands.h).
// Each row: the command's exact name, how it runs, its handler.
#pragma once

#include <span>

#include "core/call.h"

namespace tavlen::health {

std::span<const core::CommandRow> command_rows();

}  // namespace tavlen::health

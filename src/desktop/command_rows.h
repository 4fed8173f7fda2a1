// The desktop subsystem's rows of the command table, in name order.
#pragma once

#include <span>

#include "core/call.h"

namespace tavlen::desktop {

std::span<const core::CommandRow> command_rows();

}  // namespace tavlen::desktop

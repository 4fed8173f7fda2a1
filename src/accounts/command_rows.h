// The accounts subsystem's rows of the command table, in name order.
#pragma once

#include <span>

#include "core/call.h"

namespace tavlen::accounts {

std::span<const core::CommandRow> command_rows();

}  // namespace tavlen::accounts

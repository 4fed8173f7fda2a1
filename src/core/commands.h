// The shipped command table: every command that is built, one row each. Made once, on first use.
#pragma once

#include "core/dispatcher.h"

namespace tavlen::core {

const CommandTable& shipped_commands();

}  // namespace tavlen::core

// The `home_dir` command: the user's home folder as text. Takes no lock.
#pragma once

#include <expected>
#include <string>

#include "core/call.h"

namespace tavlen::workspaces {

// The home folder's path, or "Couldn't locate your home folder: {reason}".
std::expected<std::string, std::string> home_dir();

// Command handler: takes no arguments and ignores any body; answers the path as a JSON string.
void home_dir_command(core::Call call, core::Managed& app);

}  // namespace tavlen::workspaces

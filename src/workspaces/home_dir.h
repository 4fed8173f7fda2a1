// The user's home folder: the `home_dir` command, and the default channels folder beneath it.
// Takes no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/call.h"

namespace tavlen::workspaces {

// The home folder's path, or "Couldn't locate your home folder: {reason}".
std::expected<std::string, std::string> home_dir();

// The default channels folder: the profile folder joined with "tavlen Vaults". Error: "Couldn't
// locate your home folder: {cause}".
std::expected<std::filesystem::path, std::string> home_vaults_folder();

// Command handler: takes no arguments and ignores any body; answers the path as a JSON string.
void home_dir_command(core::Call call, core::Managed& app);

}  // namespace tavlen::workspaces

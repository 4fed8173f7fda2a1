// The user's home folder: the `home_dir` command, and the default channels folder beneath it.
// Takes no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/call.h"
#include "core/settings.h"

namespace tavlen::workspaces {

// The home folder's path, or "Couldn't locate your home folder: {reason}".
std::expected<std::string, std::string> home_dir();

// The default channels folder: the profile folder joined with "tavlen Vaults". Error: "Couldn't
// locate your home folder: {cause}".
std::expected<std::filesystem::path, std::string> home_vaults_folder();

// Makes the default channels folder when `folder` is it and it is not there yet: the folder of
// home_vaults_folder, or the settings' `vaults_root` while the person has not chosen one. Only
// that one folder is made, in a parent that exists; any other missing folder stays missing.
// Answers whether it made the folder, or the text of the failed attempt.
std::expected<bool, std::string> make_default_channels_folder(const std::filesystem::path& folder,
                                                              const core::AppConfig& config);

// Command handler: takes no arguments and ignores any body; answers the path as a JSON string.
void home_dir_command(core::Call call, core::Managed& app);

}  // namespace tavlen::workspaces

// The `bring_in_check` command: whether an outside folder can be brought in as a channel's folder
// and what it holds. Reads the settings (the settings cache's lock, inside read_app_config), then
// copies the program's own folders (their lock, for the copy alone), then runs the check on the
// blocking pool with its own copies; holds no lock during the check. Changes nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "bring_in/folder_verdict.h"
#include "core/call.h"

namespace tavlen::bring_in {

// The settings' vaults root when set, else the default workspaces folder, else none.
std::optional<std::filesystem::path> settled_vaults_root(const core::AppConfig& settings);

// The answer's JSON text: path, refusal, census, ceiling, syncTool, and inTheWay when not empty.
std::string write_bring_in_check(const BringInCheck& check);

// bring_in_check {path, known, acceptVault?, list?} -> the check.
void bring_in_check_command(core::Call call, core::Managed& app);

}  // namespace tavlen::bring_in

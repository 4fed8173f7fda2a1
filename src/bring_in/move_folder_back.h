// The `bring_in_move_back` command: puts a folder that an arrival moved into a workspace's folder
// back at its old place, by a rename that never replaces and never copies. A moves-record entry
// younger than a week that carries the folder's id, or the link left at the old place that still
// leads to the folder, must vouch for it. Takes `bring_in_move_lock` from the old-place test to the
// end; no other lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/call.h"

namespace tavlen::bring_in {

// Puts `to` back at `from`. Refusals: "that folder is not directly inside a workspace's folder",
// "that folder is a channel's, so it is not put back", "something is already at the old place",
// "no old place", "this app did not move that folder, so it is not put back"; else the rename's
// system text.
std::expected<void, std::string> move_folder_back(const std::filesystem::path& from, const std::filesystem::path& to,
                                                  const std::vector<std::filesystem::path>& workspace_folders,
                                                  const std::filesystem::path& record);

// bring_in_move_back {from, to} -> null, or "Couldn't move the folder back: {}".
void bring_in_move_back_command(core::Call call, core::Managed& app);

}  // namespace tavlen::bring_in

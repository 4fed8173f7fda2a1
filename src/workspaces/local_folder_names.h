// The small decisions about the folders of local workspaces and their channels: a typed name as a
// folder name, a free name beside existing folders, whether a `.context` holds nothing but a
// workspace mark, whether a channel folder lies directly in a workspace folder, and whether a
// channel's record says it belongs to a server workspace. A link is examined itself, never
// followed. The tests never fail: every problem answers false. No state, no locks.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/workspace_records.h"

namespace tavlen::workspaces {

// The typed name trimmed and made a folder name; "invalid {kind} name" when it is empty, only dots
// and spaces, or holds "/" or "\".
std::expected<std::string, std::string> local_folder_name(std::string_view name, std::string_view kind);

// The path of `name`, or of "name N" (N from 2 to 99), whichever is free first in `parent`;
// "a folder with that name already exists" when none is.
std::expected<std::filesystem::path, std::string> free_folder_name(const std::filesystem::path& parent,
                                                                   std::string_view name);

// `.context` is a real folder whose only meaningful entry is a `workspace.json` that is a mark.
bool holds_only_workspace_mark(const std::filesystem::path& folder);

// The channel folder is a real folder (its `.context` no link) whose canonical parent is
// `workspace_folder` (already canonical), component by component.
bool channel_folder_in_workspace(const std::filesystem::path& channel_folder,
                                 const std::filesystem::path& workspace_folder);

// The channel's record names the key's organisation, and its account and server when it has them.
bool channel_of_workspace(const std::filesystem::path& channel_folder, const records::WorkspaceKey& key);

// The two server addresses are the same after trimming, trailing slashes and lower-casing.
bool same_server(std::string_view a, std::string_view b);

}  // namespace tavlen::workspaces

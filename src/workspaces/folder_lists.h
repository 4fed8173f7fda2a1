// Whether a path belongs to a list of folders, and whether a path is one of the Windows system
// folders of its drive. Each listed folder is made canonical anew (as listed when that fails) and
// compared by whole components, byte for byte; the path is taken as the caller passes it. No
// state, no lock; nothing here fails.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace tavlen::workspaces {

// The path equals one of the folders.
bool is_one_of_folders(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& path);

// The path is one of the folders or lies inside one.
bool is_inside_any_folder(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& path);

// `path` made canonical is `canonical_folder`, component by component; false when it cannot be
// made canonical.
bool is_same_folder(const std::filesystem::path& canonical_folder, const std::filesystem::path& path);

// `folder_text` ("c:/program files/app": slashes, lower case) names "windows", "program files",
// "program files (x86)" or "programdata" at the top of its drive, or lies under one. Text only;
// false unless the second character is a colon.
bool in_windows_system_folder(std::string_view folder_text);

}  // namespace tavlen::workspaces

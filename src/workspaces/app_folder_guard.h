// The guard of the program's own folders (settings, data, cache, logs): no channel's or
// workspace's folder may be, hold or lie inside one of them. Every path is compared in its
// comparison form, so `.`, `..`, doubled or trailing separators and links to a folder all name the
// folder they lead to. Pure checks: they read the disk only to make paths canonical and change
// nothing. `check_not_app_folder` and `check_not_in_app_folder` take the `app_folders` lock of
// `AppState` only to copy the list; the rest take no lock. Any thread may call them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"

namespace tavlen::workspaces {

// Two paths name the same folder when their components are equal, or when their texts are equal
// after Unicode normalisation and case folding.
bool folders_match_folded(const std::filesystem::path& a, const std::filesystem::path& b);

// The path rebuilt from its components: repeated separators and "." dropped, no trailing separator.
std::filesystem::path rebuilt_from_components(const std::filesystem::path& path);

// The comparison form: the canonical form of the deepest existing part of the path with the
// missing names appended (a ".." after a missing name takes that name off); the path rebuilt from
// its components when no part can be made canonical.
std::filesystem::path guard_path_forms(const std::filesystem::path& path);

// The folder (compared as given) is one of `app_folders`: "This is the folder where Tavlen keeps
// its own settings, ..."; holds one: "This folder holds the folder where ..."; lies inside one:
// "This folder is inside the folder where ...".
std::optional<std::string> refuse_app_folder(const std::filesystem::path& folder,
                                             const std::vector<std::filesystem::path>& app_folders);

// The same for the folder's comparison form against the application state's `app_folders`; an
// empty list lets everything pass.
std::optional<std::string> check_not_app_folder(core::AppState& state, const std::filesystem::path& folder);

// Only the first and the last refusal: for a folder that new folders go into (the workspaces
// folder), which may hold the program's folders but not be or lie inside one.
std::optional<std::string> check_not_in_app_folder(core::AppState& state, const std::filesystem::path& folder);

}  // namespace tavlen::workspaces

// Whether a path lies in a folder kept by a file-sync service (iCloud Drive, Dropbox, Google
// Drive, OneDrive, or any service under ~/Library/CloudStorage). Works on path text alone: no file
// is opened and no link resolved; "/" and "\" both separate, and components compare after Unicode
// lower-casing. The OneDrive test reads the process environment. Only the Obsidian Sync and git
// test reads the disk (callers run it on the blocking pool). No state; thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavlen::health {

// True when the lower-cased components of `base` are the first components of `path`.
bool path_is_under(const std::filesystem::path& path, const std::filesystem::path& base);

// The component of `path` right after `base`'s, in its own case; nothing when `path` is not under
// `base` or has no further component.
std::optional<std::string> first_component_under(const std::filesystem::path& path,
                                                 const std::filesystem::path& base);

// The name of the service whose folder under `home` holds `path`. With `documents_in_icloud`,
// the home's Documents and Desktop folders count as iCloud Drive.
std::optional<std::string> detect_sync_service(const std::filesystem::path& path,
                                               const std::filesystem::path& home,
                                               bool documents_in_icloud);

// "OneDrive" when `path` lies under the folder named by $OneDrive, $OneDriveCommercial or
// $OneDriveConsumer (tried in that order, unset or empty ones skipped).
std::optional<std::string> detect_onedrive_folder(const std::filesystem::path& path);

// "Obsidian Sync" when a folder from `path` up (not the root, not `stop` or above) holds
// .obsidian/core-plugins.json with sync on (an object whose "sync" is true, or an array holding
// "sync"); else "git" when one holds an entry named .git; else none. Both start from the path's
// canonical form (the path as given when it has none), and `stop` likewise.
std::optional<std::string> detect_obsidian_or_git(const std::filesystem::path& path,
                                                  const std::optional<std::filesystem::path>& stop);

// The test handed to the settling of the vaults root: true when either detection names a service
// (with `documents_in_icloud` as given; its callers pass it off).
std::function<bool(const std::filesystem::path&)> is_sync_service_path(std::filesystem::path home,
                                                                       bool documents_in_icloud = false);

}  // namespace tavlen::health

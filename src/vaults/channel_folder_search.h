// Finding the channel folders in and under a folder, and the tests on a `.context` folder that
// tell what made it. Read the disk only, never follow a link below the walked folder, keep no
// state and take no lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace tavlen::vaults {

// The thirteen keys of a channel's identity record.
inline constexpr const char* kChannelRecordKeys[] = {
    "broughtIn", "docs",   "pushed",       "rejoin",        "server",        "folders",       "baseline",
    "authored",  "lastLive", "detachedFrom", "serverVaultId", "accountUserId", "organizationId"};

// The `.context` at `context` marks a channel that is or was synced, or cannot be examined: it
// cannot be looked at (for another reason than its absence) or is a link; or it is a folder whose
// `config.json` cannot be read (other than absent) or is no JSON object, or names a `serverVaultId`
// other than null and "", or a `detachedFrom` other than null.
bool is_synced_channel_context(const std::filesystem::path& context);

// This program made the `.context` folder at `context` (a folder, not a link): its `config.json`
// is a JSON object that is empty or holds a channel-record key, or its `index.sqlite` is a plain
// file that begins with the SQLite header.
bool is_app_context(const std::filesystem::path& context);

// The paths compare equal component by component ("." components, repeated and trailing
// separators aside), letters exactly.
bool equal_as_written(const std::filesystem::path& a, const std::filesystem::path& b);

// The channel folders known and found under `root`: `known_first`, then `known_second`, then the
// folders found by a depth-first walk of at most `limit` entries (files count too) that does not
// enter links or ignored folders (ignored ones are still tested). A folder is a channel folder
// when its `.context` entry exists and is a synced context or holds an `index.sqlite` entry.
// Entries that are `root` itself leave the list. A walk cut short by the limit or an unlistable
// folder (the root included) ends the list with the sentinel `root` / kWalkSentinelName.
std::vector<std::filesystem::path> find_channel_folders(const std::filesystem::path& root,
                                                        const std::vector<std::filesystem::path>& known_first,
                                                        const std::vector<std::filesystem::path>& known_second,
                                                        std::size_t limit);

}  // namespace tavlen::vaults

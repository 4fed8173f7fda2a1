// The list steps other workspace code builds on: the kept channels found in a local workspace's
// folder, one at a time; the settings' workspace-folder records without those of one workspace at
// one folder; folder entries made from paths; and the names something answers to. No locks; none
// of them fails.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/walk.h"
#include "records/settings_records.h"
#include "records/workspace_records.h"

namespace tavlen::workspaces {

// A path as the page is shown it: its last component that is a name (trailing separators passed
// over; "" for a root or a path ending in "..") and the whole path, both as text with bytes that
// are not UTF-8 replaced by U+FFFD.
records::LocalChannel path_display_string(const std::filesystem::path& path);

// A local workspace's folder as listed (the order the system gives), read from `position` on.
struct LocalChannelListing {
  std::string folder;  // the workspace's folder as text, joined with each channel's name
  std::vector<platform::ListedEntry> entries;
  std::size_t position = 0;
};

// The listing of `folder`, or none when it cannot be listed.
std::optional<LocalChannelListing> list_local_channels(const std::string& folder);

// The next entry that is a real folder (not a link) whose `.context/config.json` is a kept-here
// channel record, as {its name, the folder joined with it}; none at the end of the listing.
std::optional<records::LocalChannel> next_local_channel(LocalChannelListing& listing);

// Copies of the records, in order, without each one whose path is `folder` once made canonical
// and that belongs to `key`; a record whose path cannot be made canonical stays.
std::vector<records::WorkspaceFolderRecord> workspace_folders_without(
    const std::vector<records::WorkspaceFolderRecord>& records, const std::filesystem::path& folder,
    const records::WorkspaceKey& key);

// A path with a mark whose meaning is the caller's.
struct FolderEntry {
  std::string path;
  bool mark = false;
};

// One entry per path, in order, each with its mark cleared.
std::vector<FolderEntry> collect_folder_records(const std::vector<std::string>& paths);

// The current name, when there is one, then the former names in order. Borrows the caller's texts.
std::vector<std::string_view> current_and_former_names(const std::optional<std::string>& current,
                                                       const std::vector<std::string>& former);

}  // namespace tavlen::workspaces

// The refusal that names the channels' folders and leftovers found inside a folder to be brought
// in. Reads only the records of the live ones (channel_records.h); no state; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/bring_in_records.h"

namespace tavlen::bring_in {

// The paths of the entries whose `live` equals `live`, in list order, joined by ", ".
std::string join_leftover_names(const std::vector<records::InTheWay>& found, bool live);

// Up to three sentences joined by one space: the live folders, the leftovers, and the live
// folders whose record cannot be read. Empty for an empty list.
std::string found_inside_message(const std::vector<records::InTheWay>& found);

// The known channel folders, made canonical, that are neither `folder` nor inside it and are
// synced channels' folders, in list order.
std::vector<std::filesystem::path> synced_channels_outside(const std::filesystem::path& folder,
                                                           const std::vector<std::filesystem::path>& known);

// Why a folder (canonical) may not be cleared of leftovers: the top of a disk, the home folder or
// the workspaces' folder or one holding them, a folder inside a channel's folder (known and
// synced, or an ancestor whose `.context` holds a channel record), the computer's own folders.
std::optional<std::string> check_leftovers_folder(const std::filesystem::path& folder,
                                                  const std::optional<std::filesystem::path>& vaults_root,
                                                  const std::optional<std::filesystem::path>& home,
                                                  const std::vector<std::filesystem::path>& known);

}  // namespace tavlen::bring_in

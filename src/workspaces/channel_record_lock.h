// The lock every writer of a channel folder's `.context/config.json` holds around its
// read-modify-write, from any subsystem: one mutex per canonical folder path (the lexical absolute
// path when the folder cannot be made canonical), kept for the life of the process. Taken alone,
// never under the registry lock.
#pragma once

#include <filesystem>
#include <mutex>

namespace tavlen::workspaces {

std::unique_lock<std::mutex> lock_channel_record(const std::filesystem::path& folder);

}  // namespace tavlen::workspaces

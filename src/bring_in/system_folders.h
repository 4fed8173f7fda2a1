// Folders that are not the person's to bring in: the ones the operating system keeps for itself
// (/etc, /usr and the like) and folders another user owns. Bringing a folder in moves it, so one
// of these is refused before anything is written. Reads the disk only to make paths canonical and
// to read an owner; no state; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavlen::bring_in {

struct SystemFolder {
  std::filesystem::path path;
  bool whole_tree = false;  // everything inside it is the system's too (/usr), not only the folder (/var)
};

// This computer's system folders, in the order they are tested.
const std::vector<SystemFolder>& system_folders();

// The refusal for a folder (its canonical path) that is or holds one of `folders` that exist, or
// that lies inside one kept whole; the first in list order wins.
std::optional<std::string> refuse_system_folder(const std::filesystem::path& folder,
                                                const std::vector<SystemFolder>& folders);

// The refusal for a folder whose owner is not `user`; none when the owner cannot be read (the
// readability test that comes later answers for it).
std::optional<std::string> refuse_other_users_folder(const std::filesystem::path& folder, std::uint32_t user);

}  // namespace tavlen::bring_in

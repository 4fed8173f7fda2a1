// Tidying away `current` links (symbolic links named "current") from the folders that hold channel
// folders. A link directly in a vaults root goes when it dangles or leads to a folder whose
// `.context` is a real folder; a link elsewhere goes only when it leads to a known channel folder
// whose `.context` is a real folder. Real folders and files named `current` and whatever a link
// leads to are never touched. Reads the disk only; takes no lock.
#pragma once

#include <filesystem>
#include <vector>

#include "core/call.h"

namespace tavlen::vaults {

// Looks for `current` in each real folder of `folders` and in each of its real subfolders (each
// folder once) and answers the links it removed, in the order removed. Never fails: whatever
// cannot be read or removed is left in place.
std::vector<std::filesystem::path> handle_current_links(const std::vector<std::filesystem::path>& folders,
                                                        const std::vector<std::filesystem::path>& known,
                                                        const std::vector<std::filesystem::path>& roots);

// `remove_current_links` {known} -> the number of links removed; each removal is logged.
void remove_current_links_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults

// How many bytes a folder tree's files hold, and how many bytes the user may still write on the
// disk that holds a path: the `copy_size` and `free_space` commands. Both read only and take no
// lock; the size walk holds one blocking-pool thread for its whole length.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/call.h"

namespace tavlen::bring_in {

// The sizes of every entry below `folder` that is neither a folder nor a link, names of every kind
// counted (dot folders, ignored names), links never entered; saturates at the largest 64-bit
// number. A folder that cannot be listed adds nothing, so a file or a missing path gives 0. An
// explicit stack, no depth limit.
std::uint64_t copy_size_of(const std::filesystem::path& folder);

// copy_size {path} -> the total, or null when the work did not complete.
void copy_size_command(core::Call call, core::Managed& app);
// free_space {path} -> the bytes free to this user on the path's disk, or null.
void free_space_command(core::Call call, core::Managed& app);

}  // namespace tavlen::bring_in

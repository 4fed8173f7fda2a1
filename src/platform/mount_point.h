// Whether a folder is where a file system is mounted (a volume's folder that is connected now).
// Thread-safe; takes no lock.
#pragma once

#include <filesystem>

namespace tavlen::platform {

// True when `folder` is a folder at which a file system (or a bind mount) is mounted; false when
// it is not, is missing, or cannot be examined. Links are followed.
bool is_mount_point(const std::filesystem::path& folder);

}  // namespace tavlen::platform

// Free disk space. Thread-safe; takes no lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tavlen::platform {

// Bytes available to this user on the file system that holds `path`. Failures: the system text.
std::expected<std::uint64_t, std::string> free_disk_space(const std::filesystem::path& path);

}  // namespace tavlen::platform

// Which user owns an entry on disk, and which user this process acts as: the test of a folder that
// belongs to someone else. Thread-safe; takes no lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tavlen::platform {

// The user this process acts as for file rights (its effective user id).
std::uint32_t effective_user();

// The owner of what `path` names, a link followed. Failures: the system text.
std::expected<std::uint32_t, std::string> entry_owner(const std::filesystem::path& path);

}  // namespace tavlen::platform

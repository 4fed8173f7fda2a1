// Flushing what was written to the disk. Thread-safe; takes no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tavlen::platform {

// Flushes a folder's own entries (names created, renamed or removed in it) to the disk. A file
// system that cannot flush folders (EINVAL) counts as flushed. Failures: the system error text.
std::expected<void, std::string> flush_folder(const std::filesystem::path& folder);
// The same for a folder open for reading (platform/beneath.h).
std::expected<void, std::string> flush_open_folder(int folder);

// Flushes an open file's data and size to the disk.
std::expected<void, std::string> flush_file(int fd);

}  // namespace tavlen::platform

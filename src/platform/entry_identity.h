// What tells one entry on disk from another across renames: its birth time where the file system
// keeps one, and always its device and inode numbers. Read without following a link.
// Thread-safe; takes no lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tavlen::platform {

struct BirthTime {
  std::int64_t seconds = 0;       // since 1970-01-01 00:00 UTC
  std::uint32_t nanoseconds = 0;
};

struct EntryIdentity {
  std::optional<BirthTime> born;  // none where the file system does not keep it
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Failures: the system's text, "... (os error N)".
std::expected<EntryIdentity, std::string> entry_identity(const std::filesystem::path& path);

}  // namespace tavlen::platform

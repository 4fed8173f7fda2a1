// What an entry on disk is, looked at with or without following a link: the link test that
// path resolution, walks and deletes rely on. Thread-safe; takes no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tavlen::platform {

enum class EntryKind {
  Missing,  // nothing there, or an entry on the way is not a folder (ENOENT, ENOTDIR)
  File,     // a regular file
  Folder,
  Link,     // a symbolic link (only when links are not followed)
  Other,    // a device, socket or pipe
};

// Examines `path`; with `follow_links` a link answers what it points at (a dangling link is
// Missing). Failures other than Missing: the system error text (for example access denied).
std::expected<EntryKind, std::string> entry_kind(const std::filesystem::path& path,
                                                 bool follow_links);

// True when the entry itself is a symbolic link; false when it is not, or cannot be examined.
bool is_link(const std::filesystem::path& path);

}  // namespace tavlen::platform

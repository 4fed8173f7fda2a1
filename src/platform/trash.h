// The Recycle Bin: on Linux the freedesktop Trash, through GIO. A file on the same file system as
// $XDG_DATA_HOME goes to $XDG_DATA_HOME/Trash (with its .trashinfo record); a file elsewhere to
// that file system's own trash folder. GIO reads $XDG_DATA_HOME once per process. Thread-safe.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tavlen::platform {

// Moves a file, folder or link (the link itself) to the trash. Failures: GIO's one-line message.
std::expected<void, std::string> move_to_trash(const std::filesystem::path& path);

}  // namespace tavlen::platform

// Showing a file in the desktop's file manager: ShowItems of org.freedesktop.FileManager1 on the
// session bus with the file's URI. Included by the window module only; call on the main thread.
#pragma once

#include <filesystem>
#include <functional>

namespace tavlen::shell {

// Asks the file manager to show `path`; `done` runs on the main thread with whether it answered
// (false when no file manager owns the name or the call failed or timed out).
void show_in_file_manager(const std::filesystem::path& path, std::function<void(bool shown)> done);

}  // namespace tavlen::shell

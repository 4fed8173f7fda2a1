// A fault seam for the tests of the local-workspace commands that change the disk in several
// steps. Before each such step the command asks the installed seam; when the seam answers an
// error, the step fails with it as if the system had answered it, and the command goes on as it
// does after a real failure (roll-backs included). The shipped program installs none, so every
// step runs; tests and test programs install one to fail a chosen step. Thread-safe.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tavlen::workspaces {

// The steps the seam is asked about, with the folder each concerns.
inline constexpr std::string_view kCreateWorkspaceFolder = "create-workspace-folder";  // W
inline constexpr std::string_view kWriteWorkspaceMark = "write-workspace-mark";        // W
inline constexpr std::string_view kCreateChannelFolder = "create-channel-folder";      // the channel
inline constexpr std::string_view kWriteChannelRecord = "write-channel-record";        // the channel
inline constexpr std::string_view kWriteKeptRecord = "write-kept-record";              // the channel
inline constexpr std::string_view kWriteKeptMark = "write-kept-mark";                  // W
inline constexpr std::string_view kReadKeptWorkspace = "read-kept-workspace";          // W

using DiskFaultSeam = std::error_code (*)(std::string_view step, const std::filesystem::path& folder);
void install_disk_fault_seam(DiskFaultSeam seam);

// The error the seam answers for the step, or none (no seam installed, or it lets the step run).
std::error_code injected_disk_fault(std::string_view step, const std::filesystem::path& folder);

}  // namespace tavlen::workspaces

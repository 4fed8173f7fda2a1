// The rules for a channel folder's name and path, shared by every place that makes, renames or
// moves one (Windows computers share the same channels, so Windows' name rules apply here too).
// Pure checks: no disk, no state, no locks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavlen::workspaces {

// Nothing, or the first refusal: "A channel's folder needs a name.", "A folder's name can't be
// longer than 255 bytes.", "A folder's name can't hold that character.", "A folder's name can't
// start with a dot, or end with a space or a dot.", "Windows keeps that name for itself."
std::optional<std::string> check_channel_folder_name(std::string_view name);

// The part before the first dot, trailing Unicode blanks and U+FEFF removed, ASCII folded, is
// con, prn, aux, nul, conin$, conout$, or com / lpt and one of 0-9, ¹, ², ³.
bool is_reserved_windows_name(std::string_view name);

// Nothing, or "{path} is not a plain path for a channel's folder." (not absolute, or a "." or
// ".." component), a name refusal for the last component, or "current is kept for the link in
// the workspaces folder." for a folder named current (any ASCII case) directly in `vaults_root`.
std::optional<std::string> check_channel_folder_path(const std::filesystem::path& path,
                                                     const std::optional<std::filesystem::path>& vaults_root);

}  // namespace tavlen::workspaces

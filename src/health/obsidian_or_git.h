// Whether a folder is already kept by a sync tool of its own: Obsidian Sync (the folder or one
// above it has `.obsidian/core-plugins.json` turning sync on) or git (the folder or one above it
// has an entry named `.git`). Reads the disk; no state; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavlen::health {

// "Obsidian Sync", else "git", else none. Each test walks upward from the folder's canonical form
// (the path as given when it has none), looking at the folder itself and each parent in turn; it
// stops before `stop` (made canonical when it can be, compared component by component) and never
// looks at the top of the disk. Every failure to read counts as no match.
std::optional<std::string> detect_obsidian_or_git(const std::filesystem::path& path,
                                                  const std::optional<std::filesystem::path>& stop);

}  // namespace tavlen::health

/*
 * Builds the list of folders the program keeps for itself: app_folder_candidates gathers six
 * optional paths, and collect_app_own_folders drops absent ones and repeats, keeping the order of
 * first appearance.
 */
#include "vaults/app_folders.h"

#include <algorithm>

#include "platform/known_folders.h"
#include "workspaces/workspace_folder_records.h"

namespace tavlen::vaults {

namespace {

std::optional<std::filesystem::path> present(std::expected<std::filesystem::path, std::string> folder) {
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

}  // namespace

AppFolderCandidates app_folder_candidates(const std::optional<std::filesystem::path>& settings_folder) {
  auto logs = present(platform::app_local_folder());
  if (logs) *logs /= "logs";
  // The second and fourth slots come from the same call, so collect_app_own_folders keeps at most
  // one of them.
  return AppFolderCandidates{settings_folder,
                             present(platform::app_roaming_folder()),
                             present(platform::app_local_folder()),
                             present(platform::app_roaming_folder()),
                             present(platform::app_cache_folder()),
                             logs};
}

std::vector<std::filesystem::path> collect_app_own_folders(const AppFolderCandidates& candidates) {
  std::vector<std::filesystem::path> kept;
  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    // Each candidate is compared with what is already kept, so when the settings folder equals the
    // configuration folder the earlier slot wins.
    bool seen = std::any_of(kept.begin(), kept.end(),
                            [&](const auto& folder) { return workspaces::same_path(folder, *candidate); });
    if (!seen) kept.push_back(*candidate);
  }
  return kept;
}

}  // namespace tavlen::vaults

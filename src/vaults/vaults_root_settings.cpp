/*
 * Settles or replaces the folder that holds the channels, and gathers what an operation on one
 * channel folder needs to know. The two functions that change settings work on the caller's copy,
 * so their result lasts only once the caller saves it. Both keep a replaced root in
 * previous_vaults_roots, and the chosen flag set by one stops the other from moving that root
 * later.
 */
#include "vaults/vaults_root_settings.h"

#include <algorithm>

#include "platform/known_folders.h"
#include "platform/paths.h"
#include "vaults/channel_folder_search.h"
#include "vaults/open_vault.h"
#include "vaults/registry.h"
#include "workspaces/home_dir.h"
#include "workspaces/workspace_folder_records.h"

namespace tavlen::vaults {
namespace {

constexpr const char* kEarlierDefaultName = "Orvek Vaults";

}  // namespace

std::filesystem::path settle_vaults_root(core::AppConfig& config, const std::filesystem::path& home,
                                         const std::filesystem::path& default_root,
                                         const std::function<bool(const std::filesystem::path&)>& in_synced_folder) {
  using workspaces::path_file_name;
  using workspaces::same_path;
  // The chosen flag is left as it was: a root filled in here does not count as the person's
  // choice.
  if (!config.vaults_root) {
    config.vaults_root = platform::path_text_lossy(default_root);
    return default_root;
  }
  const std::filesystem::path root(*config.vaults_root);
  // A root equal to the default returns here too; further down it could be listed as its own
  // predecessor.
  if (config.vaults_root_chosen || same_path(root, default_root)) return root;
  const bool earlier = same_path(root, home / "Documents" / kEarlierDefaultName);
  auto name = path_file_name(root);
  const bool default_named = name && (name->native() == path_file_name(default_root).value_or("").native() ||
                                      name->native() == kEarlierDefaultName);
  // With home /h and default /h/Tavlen, /h/Documents/Orvek Vaults moves at once, /h/Sync/Tavlen
  // moves only if in_synced_folder says yes, and /h/Work stays without the question being asked.
  if (!earlier && !(default_named && in_synced_folder(root))) return root;
  auto& previous = config.previous_vaults_roots;
  if (std::find(previous.begin(), previous.end(), *config.vaults_root) == previous.end()) {
    previous.push_back(*config.vaults_root);
  }
  config.vaults_root = platform::path_text_lossy(default_root);
  return default_root;
}

void set_vaults_root_setting(core::AppConfig& config, const std::filesystem::path& folder) {
  std::string chosen = platform::path_text_lossy(folder);
  auto& previous = config.previous_vaults_roots;
  if (auto old = std::exchange(config.vaults_root, std::nullopt);
      old && *old != chosen && std::find(previous.begin(), previous.end(), *old) == previous.end()) {
    previous.push_back(std::move(*old));
  }
  // Going back to an earlier folder: root A with earlier roots [B], choosing B, gives [B, A] above
  // and [A] here, so the root in use is not also an earlier one.
  std::erase(previous, chosen);
  config.vaults_root = std::move(chosen);
  config.vaults_root_chosen = true;
}

FolderContext current_vaults_root(core::SettingsStore& store, const std::filesystem::path& folder,
                                  const std::vector<std::filesystem::path>& others) {
  const core::AppConfig settings = core::read_app_config(store);
  FolderContext context;
  if (settings.vaults_root) {
    context.vaults_root = std::filesystem::path(*settings.vaults_root);
  } else if (auto fallback = workspaces::home_vaults_folder()) {
    context.vaults_root = std::move(*fallback);
  }
  if (auto home = platform::home_folder()) context.home = std::move(*home);
  std::vector<std::filesystem::path> recent;
  for (const auto& row : settings.recent_vaults) recent.emplace_back(row.path);
  context.channels_inside = find_channel_folders(folder, recent, others, kChannelWalkLimit);
  return context;
}

records::VaultOpened list_recent_vaults(const std::filesystem::path& folder, std::uint64_t epoch) {
  records::VaultOpened record{platform::path_text_lossy(folder), vault_display_name(folder), epoch, std::nullopt,
                              std::nullopt};
  // A folder without a key is still described; the failure is not reported.
  if (auto key = vault_key_for_folder(folder)) record.key = std::move(*key);
  return record;
}

}  // namespace tavlen::vaults

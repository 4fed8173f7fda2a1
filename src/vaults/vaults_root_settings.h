// The settings that say where the channels are: the channels folder (`vaults_root`, chosen or
// settled, and the earlier ones), and the operations the channel commands use on them. Pure
// changes of a caller's `AppConfig` copy, or reads of the cached settings (`read_app_config`,
// which takes the settings cache's lock inside); no lock of their own.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "records/vault_answers.h"

namespace tavlen::vaults {

// The most entries the walk for channel folders inside a folder looks at.
inline constexpr std::size_t kChannelWalkLimit = 200'000;

// Gives `vaults_root` a value when it has none, and moves one the person did not choose away from
// the earlier default (~/Documents/Orvek Vaults) or from a default-named folder inside a file-sync
// service's folder (`in_synced_folder`, asked only then); the old root goes to the end of
// `previous_vaults_roots`. Answers the channels folder in use afterwards.
std::filesystem::path settle_vaults_root(core::AppConfig& config, const std::filesystem::path& home,
                                         const std::filesystem::path& default_root,
                                         const std::function<bool(const std::filesystem::path&)>& in_synced_folder);

// Stores a chosen channels folder: the old root (when it differs from `folder`'s text) joins the
// end of `previous_vaults_roots` unless listed there, every entry equal to the new text leaves that
// list, and the root becomes `folder`, chosen. The caller holds `config_write_lock` and saves.
void set_vaults_root_setting(core::AppConfig& config, const std::filesystem::path& folder);

// What an operation on a channel folder needs to know of its surroundings.
struct FolderContext {
  std::optional<std::filesystem::path> vaults_root;  // the settings' root, else the default; none when neither
  std::optional<std::filesystem::path> home;         // the profile folder, when it can be found
  std::vector<std::filesystem::path> channels_inside;  // find_channel_folders of the folder
};

// The context of `folder`: the channel folders inside it from the paths of every recent row, then
// `others`, then the walk (at most kChannelWalkLimit entries; its sentinel last when cut short).
// Never fails; reads the settings without the write lock and saves nothing.
FolderContext current_vaults_root(core::SettingsStore& store, const std::filesystem::path& folder,
                                  const std::vector<std::filesystem::path>& others);

// The record that describes a channel folder: its path text, display name, `epoch`, its registry
// key when one can be made, and no timing.
records::VaultOpened list_recent_vaults(const std::filesystem::path& folder, std::uint64_t epoch);

}  // namespace tavlen::vaults

// Channels held open in the background beside the foreground one: each is an ordinary registry
// entry with its background mark set, its own key, epoch and services, reached only by commands that
// name it with `vault` and pin its epoch. A background open passes the workspace-folder and
// app-folder guards but not the session gate, and touches neither the settings nor the scopes.
// Also `vaults_under_folder`, the registered channels that lie in a folder.
//
// Locks: each function takes and releases the registry lock itself (twice for a registration, the
// services started in between, outside it). Entries are closed or dropped after it is released.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/call.h"
#include "core/state.h"
#include "json/record.h"
#include "vaults/registry.h"
#include "vaults/vault_event_sink.h"

namespace tavlen::vaults {

// The answer of `open_background_vault`: keys key, path, epoch.
struct BackgroundVault {
  std::string key;
  std::string path;  // the root the entry holds, as text (U+FFFD for what is not valid UTF-8)
  std::uint64_t epoch = 0;
  friend bool operator==(const BackgroundVault&, const BackgroundVault&) = default;
};

// Marks the entry as held in the background and answers its key, root and epoch. The caller holds
// the registry lock.
BackgroundVault note_background_vault_path(VaultEntry& entry, const std::string& key);

// Registers `folder` in the background, or marks the entry already under its key (foreground
// included; nothing is started and no epoch is taken then). Fails with "Couldn't open the folder
// {}: it isn't a folder (it may have been moved, renamed or deleted)", the key's text, the
// app-folder refusal or the services' text, leaving the registry as it was.
std::expected<BackgroundVault, std::string> register_background_vault(
    LockedVaultRegistry& locked, core::AppState& state, const std::string& folder,
    std::shared_ptr<VaultEventSink> callbacks);

// Releases the background hold of the channel `vault` names (a key, or a folder whose key is
// registered). The foreground channel only loses its mark; any other entry leaves and is closed.
// The epoch counter is not changed. False when `vault` names no registered channel.
bool release_background_vault(LockedVaultRegistry& locked, std::string_view vault);

// The roots of the registered channels, foreground and background, that are `folder` or lie inside
// it (both sides made canonical as far as they exist, compared by whole components), in map order.
std::vector<std::filesystem::path> vaults_under_folder(LockedVaultRegistry& locked,
                                                       const std::filesystem::path& folder);

// `open_background_vault` {path} -> BackgroundVault; logs "[open_background_vault] failed for {}: {}".
void open_background_vault_command(core::Call call, core::Managed& app);
// `close_background_vault` {vault} -> true or false.
void close_background_vault_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults

template <>
struct tavlen::json::Describe<tavlen::vaults::BackgroundVault> {
  using T = tavlen::vaults::BackgroundVault;
  static constexpr auto record = json::record<T>("BackgroundVault",
      json::field("key", &T::key),
      json::field("path", &T::path),
      json::field("epoch", &T::epoch));
};

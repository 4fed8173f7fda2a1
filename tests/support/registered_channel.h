// Registers a folder in a registry the way an open does (fresh epoch, entry, foreground slot), for
// tests of commands that pass the vault guard or close channels.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vaults/channel_services.h"
#include "vaults/registry.h"

namespace tavlen::testing {

struct RegisteredChannel {
  std::string key;
  std::uint64_t epoch;
};

inline RegisteredChannel register_channel(vaults::LockedVaultRegistry& locked,
                                          const std::filesystem::path& folder, bool foreground) {
  std::string key = vaults::vault_key_for_folder(folder).value();
  std::optional<vaults::VaultEntry> previous, replaced;
  std::uint64_t epoch;
  {
    auto guarded = locked.lock();
    if (foreground) previous = vaults::take_foreground_vault(*guarded);
    epoch = vaults::take_next_epoch(*guarded);
    vaults::VaultEntry entry;
    entry.root = folder;
    entry.services = std::make_shared<vaults::ChannelIndex>();
    entry.epoch = epoch;
    entry.background = !foreground;
    replaced = vaults::insert_vault_entry(*guarded, key, std::move(entry));
    if (foreground) guarded->foreground = key;
  }
  if (previous) vaults::drop_vault_entry(std::move(*previous));
  if (replaced) vaults::drop_vault_entry(std::move(*replaced));
  return {key, epoch};
}

inline bool is_registered(vaults::LockedVaultRegistry& locked, const std::string& key) {
  return locked.lock()->vaults.contains(key);
}

}  // namespace tavlen::testing

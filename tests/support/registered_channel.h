// Registers a folder in a registry the way an open does (fresh epoch, entry, foreground slot; the
// former foreground channel and any entry replaced are dropped after the lock), for tests of what
// reaches channels through the registry. Header only, with no test framework in it, so that the
// test programs and the benchmarks register their channels the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded.h"
#include "vaults/channel_services.h"
#include "vaults/registry.h"

namespace tavlen::testing {

struct RegisteredChannel {
  std::string key;
  std::uint64_t epoch;
};

// How a channel is registered; the defaults are a foreground channel without an index.
struct ChannelRegistration {
  std::string key;                 // the folder's registry key when empty
  bool foreground = true;          // false: held in the background only
  vaults::VaultServices services;  // fresh services without an index connection when null
  std::unique_ptr<vaults::VaultWatch> watch;
  // Runs under the registry lock with the new epoch before the entry goes in, as an open starts
  // the channel's rebuild there.
  std::function<void(std::uint64_t epoch, const vaults::VaultServices&)> under_lock;
};

inline RegisteredChannel register_channel(vaults::LockedVaultRegistry& locked,
                                          const std::filesystem::path& folder,
                                          ChannelRegistration how = {}) {
  std::string key = how.key.empty() ? vaults::vault_key_for_folder(folder).value() : how.key;
  if (!how.services) how.services = std::make_shared<vaults::ChannelIndex>();
  std::optional<vaults::VaultEntry> previous, replaced;
  std::uint64_t epoch;
  {
    auto guarded = locked.lock();
    if (how.foreground) previous = vaults::take_foreground_vault(*guarded);
    epoch = vaults::take_next_epoch(*guarded);
    if (how.under_lock) how.under_lock(epoch, how.services);
    vaults::VaultEntry entry;
    entry.watch = std::move(how.watch);
    entry.root = folder;
    entry.services = std::move(how.services);
    entry.epoch = epoch;
    entry.background = !how.foreground;
    replaced = vaults::insert_vault_entry(*guarded, key, std::move(entry));
    if (how.foreground) guarded->foreground = key;
  }
  if (previous) vaults::drop_vault_entry(std::move(*previous));
  if (replaced) vaults::drop_vault_entry(std::move(*replaced));
  return {key, epoch};
}

inline bool is_registered(vaults::LockedVaultRegistry& locked, const std::string& key) {
  return locked.lock()->vaults.contains(key);
}

}  // namespace tavlen::testing

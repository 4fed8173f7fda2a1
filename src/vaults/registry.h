// The vault registry: the one table of channels open in this process, their keys and epochs, and
// which one is in the foreground; the lookups other subsystems use, and the removal of a channel by
// its folder.
//
// Locks: the registry lock is the mutex of `LockedVaultRegistry` (the application state's
// `vault_registry`; `auto registry = locked.lock();` holds it). Functions taking a `VaultRegistry&`
// or `const VaultRegistry&` expect the caller to hold it; functions taking `LockedVaultRegistry&`
// take and release it themselves. It is held only for lookups and map changes; entries taken out of the
// registry are closed only after it is released, and a channel's own lock is never taken under it
// (the one exception is `spawn_index_rebuild`, see channel_services.h). `resolve_vault_key` and
// `unregister_vault_folder` canonicalise paths, so they touch the disk under the lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vaults/vault_services.h"

namespace tavlen::core {
template <class T>
class Guarded;  // core/state.h, which holds the registry as `AppState::vault_registry`
}  // namespace tavlen::core

namespace tavlen::vaults {

class ScopeGrant;  // scope_grants.h

struct VaultEntry {
  std::unique_ptr<VaultWatch> watch;  // may be absent; dropping it stops the batching thread
  std::filesystem::path root;         // the folder as the opener gave it, not canonical
  VaultServices services;
  std::uint64_t epoch = 0;
  bool background = false;            // also held open in the background
  std::shared_ptr<const ScopeGrant> scopes;  // the page's read access, granted by a foreground open
};

struct VaultRegistry {
  std::optional<std::string> foreground;  // key of the foreground channel
  std::unordered_map<std::string, VaultEntry> vaults;
  std::uint64_t epoch_counter = 0;        // the last epoch handed out; only ever grows
};

// The registry behind its lock, as the application state holds it.
using LockedVaultRegistry = core::Guarded<VaultRegistry>;

// What the vault guard answers: the channel's root and a copy of its services handle.
struct GuardedVault {
  std::filesystem::path root;
  VaultServices services;
};

// A channel that `unregister_vault_folder` removed.
struct RemovedVault {
  std::string key;
  std::filesystem::path root;
};

// The registry key of a folder: its canonical path as text, or, for a real folder that cannot be
// made canonical, its absolute path (with a warning). Fails with "Couldn't find the channel folder
// {folder}: {error}" or "Couldn't resolve the channel folder {folder}: {error}". Takes no lock.
std::expected<std::string, std::string> vault_key_for_folder(const std::filesystem::path& folder);

// A registered key for `text` (itself a key, or a folder whose key is registered), or none.
std::optional<std::string> resolve_vault_key(const VaultRegistry& registry, std::string_view text);

// A new copy of the services of the channel `text` names, without any epoch check, or none.
std::optional<VaultServices> find_open_vault(const VaultRegistry& registry, std::string_view text);

// The foreground channel's entry, or null.
const VaultEntry* foreground_vault_entry(const VaultRegistry& registry);

// The guard's rules: with `vault`, the named channel (foreground or background) must be open and
// the pinned epoch, which is then required, must be its epoch; without `vault`, a pinned epoch must
// be the foreground channel's (or the counter's when none is open) and a foreground channel must
// exist. Refusals begin "vault-mismatch: ", or read "no channel is open".
std::expected<GuardedVault, std::string> check_vault_pin(const VaultRegistry& registry,
                                                         std::optional<std::string_view> vault,
                                                         std::optional<std::uint64_t> pinned);

// Adds 1 to the epoch counter and answers the new epoch, for a new registration.
std::uint64_t take_next_epoch(VaultRegistry& registry);

// Puts `entry` under `key` and answers the entry it replaced, if any, for the caller to drop after
// it released the registry lock. Does not touch the counter or the foreground key.
std::optional<VaultEntry> insert_vault_entry(VaultRegistry& registry, const std::string& key,
                                             VaultEntry entry);

// Empties the foreground slot; answers the entry it removed (none when the slot was empty or the
// channel is also held in the background, which then stays). The counter is not changed; the
// caller drops the answer after it released the registry lock.
std::optional<VaultEntry> take_foreground_vault(VaultRegistry& registry);

// Removes every entry whose root is `folder` (canonical forms compared when both can be made
// canonical, the paths as given otherwise), with one epoch step when any matched, then, after
// releasing the registry lock, closes each with `close_vault_entry`. Answers what it removed.
std::vector<RemovedVault> unregister_vault_folder(LockedVaultRegistry& locked,
                                                  const std::filesystem::path& folder);

// The foreground channel's epoch, else the counter. Takes the registry lock.
std::uint64_t get_vault_epoch(LockedVaultRegistry& locked);

}  // namespace tavlen::vaults

/*
 * Maintains the table of open channels with its foreground key and epoch counter. Functions given
 * a plain VaultRegistry work on what the caller has locked; those given the LockedVaultRegistry
 * take the lock themselves. Lookups turn text into a key and then an entry, and removed entries
 * are handed back or set aside so that their closing can wait until the lock is free.
 */
#include "vaults/registry.h"

#include <utility>

#include "core/guarded.h"
#include "core/log.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "vaults/channel_paths.h"
#include "vaults/channel_services.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& path) { return platform::path_text_lossy(path); }

bool same_folder(const fs::path& entry_root, const fs::path& folder) {
  auto root_canonical = platform::canonical_path(entry_root);
  auto folder_canonical = platform::canonical_path(folder);
  // Canonical forms are compared only when both exist, since a resolved path and an unresolved one
  // could differ for the same folder. A deleted folder can't be resolved, so it is matched by its
  // path as stored.
  if (root_canonical && folder_canonical) return same_components(*root_canonical, *folder_canonical);
  return same_components(entry_root, folder);
}

}  // namespace

std::expected<std::string, std::string> vault_key_for_folder(const fs::path& folder) {
  auto canonical = platform::canonical_path(folder);
  if (canonical) return path_text(*canonical);

  // Canonicalising can fail for a folder that is there. Only then is the fallback used; a missing
  // folder, a file or a failed look is an error.
  auto kind = platform::entry_kind(folder, true);
  if (!kind || *kind != platform::EntryKind::Folder) {
    return std::unexpected("Couldn't find the channel folder " + path_text(folder) + ": " +
                           canonical.error());
  }
  core::log_warn("desktop_lib::vaults", "[vaults] cannot canonicalise " +
                                            core::isolate_text(path_text(folder)) + " (" +
                                            canonical.error() + "); keying it by its absolute path");
  if (folder.empty()) {
    return std::unexpected("Couldn't resolve the channel folder " + path_text(folder) +
                           ": cannot make an empty path absolute");
  }
  auto absolute = platform::absolute_lexical(folder);
  if (!absolute) {
    return std::unexpected("Couldn't resolve the channel folder " + path_text(folder) + ": " +
                           absolute.error());
  }
  // This key is absolute but its links are unresolved, so it can differ from the key the same
  // folder gets when canonicalising works.
  return path_text(*absolute);
}

std::optional<std::string> resolve_vault_key(const VaultRegistry& registry, std::string_view text) {
  if (!registry.vaults.empty()) {
    // An exact key is found without touching the disk, so it still resolves after its folder has
    // been moved or deleted. Other spellings need the disk lookup below.
    if (auto it = registry.vaults.find(std::string(text)); it != registry.vaults.end()) {
      return it->first;
    }
  }
  auto key = vault_key_for_folder(fs::path(std::string(text)));
  if (!key) return std::nullopt;
  if (registry.vaults.contains(*key)) return *key;
  return std::nullopt;
}

std::optional<VaultServices> find_open_vault(const VaultRegistry& registry, std::string_view text) {
  auto key = resolve_vault_key(registry, text);
  if (!key) return std::nullopt;
  return registry.vaults.at(*key).services;
}

const VaultEntry* foreground_vault_entry(const VaultRegistry& registry) {
  if (!registry.foreground || registry.vaults.empty()) return nullptr;
  auto it = registry.vaults.find(*registry.foreground);
  // The pointer goes into the map, so use it only while the registry stays locked and the entry
  // stays in place.
  return it == registry.vaults.end() ? nullptr : &it->second;
}

namespace {
std::string epoch_mismatch(std::uint64_t pinned, std::uint64_t open) {
  return "vault-mismatch: caller pinned channel epoch " + std::to_string(pinned) + ", but epoch " +
         std::to_string(open) + " is open";
}
}  // namespace

std::expected<GuardedVault, std::string> check_vault_pin(const VaultRegistry& registry,
                                                         std::optional<std::string_view> vault,
                                                         std::optional<std::uint64_t> pinned) {
  if (vault) {
    std::string named(*vault);
    auto key = resolve_vault_key(registry, named);
    // Text that resolves to no key and a key that isn't registered end in the same place, and so
    // give the same message.
    auto it = key ? registry.vaults.find(*key) : registry.vaults.end();
    if (it == registry.vaults.end()) {
      return std::unexpected("vault-mismatch: the channel " + named + " is not open");
    }
    if (!pinned) {
      return std::unexpected("vault-mismatch: a call naming the channel " + named +
                             " must pin its epoch");
    }
    // A matching path isn't enough: if the channel was pinned at epoch 3 and has since been
    // reopened as 5, the call is refused.
    if (*pinned != it->second.epoch) return std::unexpected(epoch_mismatch(*pinned, it->second.epoch));
    return GuardedVault{it->second.root, it->second.services};
  }
  const VaultEntry* foreground = foreground_vault_entry(registry);
  // With nothing in the foreground the pin is tested against the counter. At counter 4, a pin of 3
  // is a mismatch, while a pin of 4 goes on to "no channel is open".
  std::uint64_t current = foreground ? foreground->epoch : registry.epoch_counter;
  if (pinned && *pinned != current) return std::unexpected(epoch_mismatch(*pinned, current));
  if (foreground) return GuardedVault{foreground->root, foreground->services};
  return std::unexpected(std::string("no channel is open"));
}

std::uint64_t take_next_epoch(VaultRegistry& registry) { return ++registry.epoch_counter; }

std::optional<VaultEntry> insert_vault_entry(VaultRegistry& registry, const std::string& key,
                                             VaultEntry entry) {
  std::optional<VaultEntry> replaced;
  if (auto it = registry.vaults.find(key); it != registry.vaults.end()) {
    // Moved out before the assignment, which would otherwise destroy the old watch and services
    // while the caller holds the lock.
    replaced = std::move(it->second);
    it->second = std::move(entry);
  } else {
    registry.vaults.emplace(key, std::move(entry));
  }
  return replaced;
}

std::optional<VaultEntry> take_foreground_vault(VaultRegistry& registry) {
  // The foreground is cleared even when nothing is returned, so a caller that wants one afterwards
  // must set it.
  std::optional<std::string> key = std::exchange(registry.foreground, std::nullopt);
  if (!key) return std::nullopt;
  auto it = registry.vaults.find(*key);
  if (it == registry.vaults.end() || it->second.background) return std::nullopt;
  VaultEntry entry = std::move(it->second);
  registry.vaults.erase(it);
  return entry;
}

std::vector<RemovedVault> unregister_vault_folder(LockedVaultRegistry& locked,
                                                  const fs::path& folder) {
  std::vector<RemovedVault> removed;
  std::vector<VaultEntry> to_close;
  {
    auto guarded = locked.lock();
    VaultRegistry& registry = *guarded;
    // The scan goes on after a match because one folder can be held under two keys, a canonical
    // one and a fallback one.
    for (auto it = registry.vaults.begin(); it != registry.vaults.end();) {
      if (!same_folder(it->second.root, folder)) {
        ++it;
        continue;
      }
      if (registry.foreground == it->first) registry.foreground.reset();
      // The key and root are copied before the entry is moved and erased, since both live inside
      // it.
      removed.push_back({it->first, it->second.root});
      to_close.push_back(std::move(it->second));
      it = registry.vaults.erase(it);
    }
    // Retires the old epoch: if the removed foreground channel had epoch 5 and the counter was 5,
    // the counter becomes 6 and a pin of 5 no longer matches. One step is enough however many
    // entries went.
    if (!removed.empty()) ++registry.epoch_counter;
  }
  for (VaultEntry& entry : to_close) close_vault_entry(std::move(entry));
  return removed;
}

std::uint64_t get_vault_epoch(LockedVaultRegistry& locked) {
  auto registry = locked.lock();
  const VaultEntry* foreground = foreground_vault_entry(*registry);
  return foreground ? foreground->epoch : registry->epoch_counter;
}

}  // namespace tavlen::vaults

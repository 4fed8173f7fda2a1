// The services every registered channel runs: its index connection behind the channel's own lock,
// its file-system watcher with the batching thread, and once per registration an index rebuild
// on a thread of its own; and the two ways a registry entry is let go.
//
// Locks: none of these take the registry lock. `spawn_index_rebuild` is run by openers while they
// hold it, and waits only until the new rebuild thread holds the new channel's lock (which nobody
// else can reach yet). `close_vault_entry` and `drop_vault_entry` must be called with the registry
// lock released.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "vaults/registry.h"
#include "vaults/vault_event_sink.h"

namespace tavlen::vaults {

// Stack reserved for the batching thread. The detached channel threads (rebuild, folder-gone,
// release) run on the default stack, which is larger.
inline constexpr std::size_t kChannelThreadStack = 2 * 1024 * 1024;

struct ServicesStarted {
  std::unique_ptr<VaultWatch> watch;
  VaultServices services;
  std::uint64_t index_open_ms = 0;
  std::uint64_t watcher_ms = 0;
};

// Opens the index, starts the watcher on the canonical folder (the folder as given when it cannot
// be made canonical) and the batching thread. Fails with the index's or the watcher's own text;
// nothing is left running then.
std::expected<ServicesStarted, std::string> start_vault_services(
    const std::filesystem::path& folder, const std::string& key,
    std::shared_ptr<VaultEventSink> sink);

// Starts the registration's one index rebuild and returns once the new thread holds the channel's
// lock, so that the rebuild is the first user of the new channel's index. Given the channel's
// `VaultWatch::watching`, the rebuild reads the folder only once every folder has its watch.
void spawn_index_rebuild(VaultServices services, const std::filesystem::path& folder,
                         const std::string& key, std::uint64_t epoch,
                         std::shared_ptr<VaultEventSink> sink,
                         std::shared_future<void> watching = {});

// The close of a channel that left the registry: stop the watch (waits for the batching thread),
// take the channel's lock once so that index work in progress ends first, release the services,
// drop the root.
void close_vault_entry(VaultEntry entry);

// The plain drop of an entry an open replaced or did not need: root, then services, then the
// watch; the channel's lock is not waited for.
void drop_vault_entry(VaultEntry entry);

}  // namespace tavlen::vaults

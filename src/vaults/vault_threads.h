// The short-lived threads of an open channel: the index rebuild of a new registration, the
// folder-gone job, and the release of an entry the session gate removed. All are plain detached
// threads that nobody joins.
//
// Locks: the rebuild thread holds the channel's own lock through every run and wait of the
// rebuild. The folder-gone job holds the registry lock only for its lookup, folder test and
// removal, and closes the removed entry after releasing it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "vaults/registry.h"
#include "vaults/vault_event_sink.h"

namespace tavlen::vaults {

// Runs `body` on a plain detached thread. The default stack of a Linux thread (8 MiB) covers
// the 2 MiB a channel thread reserves. A thread that cannot be started ends the process.
void start_detached_channel_thread(std::function<void()> body);

// Waits until every channel thread has finished its body and released its crypto state, or
// `limit` passes; answers whether they all did. A process that ends while one still runs (a test
// binary, say) would otherwise cut it off halfway through a sweep.
bool wait_for_channel_threads(std::chrono::milliseconds limit);

// Runs `run` once and again after 500, 1000 and 2000 ms while it fails with the kind busy (a busy
// or locked database), writing "[index] rebuild found {folder} busy (attempt n/3), retrying"
// through `write_line` before each wait. Answers the last run's result.
std::expected<void, base::Failure> rebuild_with_retries(
    const std::function<std::expected<void, base::Failure>()>& run, const std::string& folder_text,
    const std::function<void(std::string_view)>& write_line);

// The rebuild thread's body: takes the channel's lock, fulfils `started`, waits (holding the lock)
// until `watching` is ready when it is valid, rebuilds with retries, releases the lock, writes
// "[index] rebuild failed for {folder}: {error}" to standard error on a failure, reports through
// `notify_index_ready`, then sweeps the folder's leftover temporary files. Under the lock it
// also sets the channel's `repair_damage` to start another such rebuild (with no `watching`) on
// a thread of its own, without waiting for it.
void index_rebuild_thread(std::promise<void> started, std::filesystem::path folder, std::string key,
                          std::uint64_t epoch, std::shared_ptr<VaultEventSink> sink,
                          VaultServices services, std::shared_future<void> watching = {});

// The folder-gone job: when `vault` is still registered and its root is not a folder (links
// followed), removes it (clearing the foreground key when it names it, one epoch step), closes it
// after releasing the registry lock, and emits `vault-folder-gone` {vault, path: folder}.
// Otherwise nothing changes and nothing is emitted.
void vault_folder_gone_thread(std::shared_ptr<VaultEventSink> sink, std::string vault,
                              std::string folder);

// Starts `vault_folder_gone_thread` on a detached thread and returns at once.
void start_folder_gone_thread(std::shared_ptr<VaultEventSink> sink, std::string vault,
                              std::string folder);

// The release thread's body: closes an entry the session gate took out of the registry.
void vault_entry_release_thread(VaultEntry entry);

// Starts `vault_entry_release_thread` on a detached thread and returns at once; the caller must
// have released the registry lock.
void start_vault_entry_release(VaultEntry entry);

}  // namespace tavlen::vaults

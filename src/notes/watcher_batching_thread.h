// The batching thread of an open channel: turns the watcher's stream of changed paths into
// batches and hands each on (`apply_watched_changes`) after 150 ms of quiet, or at the latest on
// the first message once a batch is a whole second old. A path met many times counts once. Paths
// a busy index could not take yet, and files another program is still writing (`WriteHold`), stay
// for the next hand-over.
//
// At most once a second it also checks that the channel's folder is still a folder (links at the
// folder itself followed). When it is gone: one line to standard error, one `report_folder_gone`,
// and no hand-overs while it stays gone. When it comes back, everything in it (but what lies below
// names beginning with ".") joins the batch.
//
// The thread ends when `stop` is raised (seen at least every 150 ms) or the queue's senders are
// gone; what it gathered but did not hand over is dropped. It touches the index only inside
// `apply_watched_changes`, which takes the channel's lock itself. It never takes the registry lock.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "vaults/path_queue.h"
#include "vaults/vault_event_sink.h"
#include "vaults/vault_services.h"

namespace tavlen::notes {

struct WatcherThreadInput {
  vaults::PathReceiver receiver;
  std::filesystem::path folder;  // the channel's folder as registered
  std::string vault;             // its registry key
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<vaults::VaultEventSink> sink;
  vaults::VaultServices index;
};

void watcher_thread_main(WatcherThreadInput input);

// Starts the channel's watcher on `watch_root` (its folder made canonical) and the batching thread
// behind it, on a stack of `vaults::kChannelThreadStack`. Nothing is left running on a failure,
// which is the watcher's or the thread's own text. The channel parts' `start_watch`.
std::expected<std::unique_ptr<vaults::VaultWatch>, std::string> start_vault_watch(
    const std::filesystem::path& folder, const std::filesystem::path& watch_root,
    const std::string& key, std::shared_ptr<vaults::VaultEventSink> sink,
    vaults::VaultServices services);

}  // namespace tavlen::notes

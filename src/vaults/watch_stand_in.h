// The two watcher steps on either side of the batching thread, until the watcher module lands
// with its own issue: the handler that puts each notification's paths on the path queue, and the
// hand-over of a batch. Stateless; takes no lock.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "platform/watcher.h"
#include "vaults/path_queue.h"
#include "vaults/vault_event_sink.h"
#include "vaults/vault_services.h"

namespace tavlen::vaults {

using PathBatch = std::set<std::filesystem::path>;

// The watcher's handler: drops failed notifications, and sends each other notification's paths as
// one message, a path under `watch_root` rewritten to lie under `folder` (the folder as
// registered).
platform::WatchHandler forward_watch_events(PathSender sender, std::filesystem::path folder,
                                            std::filesystem::path watch_root);

// Hands a batch on. Stand-in: classifies each path inside the channel (hidden names left out) as
// "removed" (a vanished note), "tree" (a folder or another vanished path) or "modified" and emits
// them as one `files-changed`; the index update, the file-type test and the walk of new folders
// come with the watcher module.
void apply_watched_changes(const std::filesystem::path& folder, const VaultServices& index,
                           const std::string& vault, VaultEventSink& sink, PathBatch batch,
                           const std::atomic<bool>& stop);

}  // namespace tavlen::vaults

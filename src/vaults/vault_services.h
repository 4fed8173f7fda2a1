// The shared handle of a channel's index connection and of the channel's own lock around it, and
// the channel's running watcher. A registry entry holds one of each; the vault guard hands out
// copies of the handle.
//
// Locks: `ChannelIndex::lock` is the channel's own lock. Whoever uses the connection holds it for
// the whole use (commands after the guard, the batching thread's index steps, the rebuild). It is
// never taken while the registry lock is held, except by a new channel's rebuild thread while the
// opener waits under the registry lock (nobody else can reach that channel yet).
//
// `ChannelIndex::queue` is the channel's command queue: a command's index work is posted onto it
// (channel_call.h), so commands reach the lock one at a time in their order of arrival and a
// command waiting for the lock holds no worker but the queue's one. Background work (the batching
// thread, the rebuild) takes the lock on its own threads.
//
// A damaged index met by a command or the batching thread is not left failing every later call:
// once the lock is released, `damage_repair_due` answers the rebuild that sets the file aside.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "core/runtime.h"
#include "platform/thread.h"
#include "platform/watcher.h"
#include "vaults/index_connection.h"

namespace tavlen::vaults {

struct ChannelIndex {
  std::mutex lock;
  std::unique_ptr<IndexConnection> connection;  // guarded by `lock`
  core::SerialQueue queue = core::Runtime::shared().serial_queue();
  // Starts the rebuild the channel's registration started (vault_threads.h), which sets a damaged
  // index aside; set by that rebuild, empty before it. Guarded by `lock`, run without it.
  std::function<void()> repair_damage;
};

// For a user of the connection, with the channel's lock held, after its statements: the repair to
// run once the lock is released, when a statement met damage since the connection was last asked;
// otherwise empty.
inline std::function<void()> damage_repair_due(ChannelIndex& channel) {
  if (!channel.connection || !channel.connection->take_damage_notice()) return {};
  return channel.repair_damage;
}

// Shared by everyone who holds a copy; the connection closes with the last copy.
using VaultServices = std::shared_ptr<ChannelIndex>;

// A channel's file-system watcher with its batching thread. Dropping it is the ordered shutdown:
// raise `stop`, drop the watcher, which stops the notifications and releases the path queue's
// sending end (closing the queue wakes the batching thread at once), then wait for the batching
// thread to end.
class VaultWatch {
 public:
  VaultWatch(std::unique_ptr<platform::FolderWatcher> watcher,
             std::shared_ptr<std::atomic<bool>> stop, platform::Thread thread);
  ~VaultWatch();
  VaultWatch(const VaultWatch&) = delete;
  VaultWatch& operator=(const VaultWatch&) = delete;

  // The watcher's `FolderWatcher::watching`; not valid without a watcher.
  std::shared_future<void> watching() const;

 private:
  std::unique_ptr<platform::FolderWatcher> watcher_;
  std::shared_ptr<std::atomic<bool>> stop_;
  platform::Thread thread_;
};

}  // namespace tavlen::vaults

/*
 * Starts and ends the services behind a channel. `start_vault_services` opens the index through
 * the installed parts, wraps it in a shared `ChannelIndex` and passes that to the watcher, so the
 * batching thread and the registry entry can share one index and one lock. `spawn_index_rebuild`
 * then hands the same services to a detached thread. On the way out, `VaultWatch`'s destructor
 * joins the batching thread, which is why both ways of letting an entry go can block.
 */
#include "vaults/channel_services.h"

#include <chrono>
#include <future>

#include "base/clock.h"
#include "platform/paths.h"
#include "vaults/channel_parts.h"
#include "vaults/vault_threads.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

VaultWatch::VaultWatch(std::unique_ptr<platform::FolderWatcher> watcher,
                       std::shared_ptr<std::atomic<bool>> stop, platform::Thread thread)
    : watcher_(std::move(watcher)), stop_(std::move(stop)), thread_(std::move(thread)) {}

// Without a watcher the future has no shared state; test `valid()` before waiting on it.
std::shared_future<void> VaultWatch::watching() const {
  return watcher_ ? watcher_->watching() : std::shared_future<void>();
}

VaultWatch::~VaultWatch() {
  // The flag is set before the queue closes, so the batching thread finds it already set when the
  // closing wakes it.
  if (stop_) stop_->store(true);
  // The watcher holds the queue's sending end: stopping it first closes the queue, which wakes the
  // batching thread at once where it would otherwise sleep out its quiet time before seeing the stop.
  watcher_.reset();
  thread_.join();
}

std::expected<ServicesStarted, std::string> start_vault_services(
    const fs::path& folder, const std::string& key, std::shared_ptr<VaultEventSink> sink) {
  const ChannelParts& parts = channel_parts();
  if (!parts.open_index || !parts.start_watch) {
    return std::unexpected(std::string("the channel services are not installed"));
  }
  const Clock::time_point t0 = Clock::now();
  auto connection = parts.open_index(folder);
  if (!connection) return std::unexpected(connection.error());
  VaultServices services = std::make_shared<ChannelIndex>();
  // The connection must be in place before `start_watch`, whose thread may use the services at
  // once.
  services->connection = std::move(*connection);
  const std::uint64_t index_open_ms = base::whole_ms_since(t0);

  const Clock::time_point t1 = Clock::now();
  fs::path watch_root = platform::canonical_path(folder).value_or(folder);
  auto watch = parts.start_watch(folder, watch_root, key, std::move(sink), services);
  // Returning here releases this function's hold on `services`, and with it the index opened
  // above.
  if (!watch) return std::unexpected(watch.error());

  ServicesStarted started;
  // The watcher time is taken from `t1`, so it covers making the path canonical but not opening
  // the index.
  started.watch = std::move(*watch);
  started.services = std::move(services);
  started.index_open_ms = index_open_ms;
  started.watcher_ms = base::whole_ms_since(t1);
  return started;
}

void spawn_index_rebuild(VaultServices services, const fs::path& folder, const std::string& key,
                         std::uint64_t epoch, std::shared_ptr<VaultEventSink> sink,
                         std::shared_future<void> watching) {
  // A promise cannot be copied; holding it by `shared_ptr` keeps the closure copyable.
  auto started = std::make_shared<std::promise<void>>();
  std::future<void> holds_lock = started->get_future();
  start_detached_channel_thread([started, folder, key, epoch, sink = std::move(sink),
                                 services = std::move(services),
                                 watching = std::move(watching)]() mutable {
    index_rebuild_thread(std::move(*started), std::move(folder), std::move(key), epoch,
                         std::move(sink), std::move(services), std::move(watching));
  });
  holds_lock.wait();  // also returns when the thread dropped its end
}

void close_vault_entry(VaultEntry entry) {
  // The watch goes first, before the lock is taken: its destructor joins the batching thread, and
  // waiting for that thread while holding the channel's lock could block both.
  entry.watch.reset();
  if (entry.services) {
    // The guard's scope ends before `services.reset()`, because the mutex lives inside the object
    // that the reset may destroy.
    std::lock_guard wait_for_work(entry.services->lock);
  }
  entry.services.reset();
  entry.root.clear();
}

void drop_vault_entry(VaultEntry entry) {
  entry.root.clear();
  // This gives up only the entry's own share; any other holder keeps the index alive. Resetting
  // the watch afterwards still joins the batching thread.
  entry.services.reset();
  entry.watch.reset();
}

}  // namespace tavlen::vaults

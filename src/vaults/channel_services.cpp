#include "vaults/channel_services.h"

#include <chrono>
#include <future>

#include "notes/watcher.h"
#include "notes/watcher_batching_thread.h"
#include "platform/paths.h"
#include "vaults/vault_threads.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

VaultWatch::VaultWatch(std::unique_ptr<platform::FolderWatcher> watcher,
                       std::shared_ptr<std::atomic<bool>> stop, platform::Thread thread)
    : watcher_(std::move(watcher)), stop_(std::move(stop)), thread_(std::move(thread)) {}

VaultWatch::~VaultWatch() {
  if (stop_) stop_->store(true);
  thread_.join();
  watcher_.reset();
}

std::expected<ServicesStarted, std::string> start_vault_services(
    const fs::path& folder, const std::string& key, std::shared_ptr<VaultEventSink> sink) {
  const Clock::time_point t0 = Clock::now();
  auto connection = open_index(folder);
  if (!connection) return std::unexpected(connection.error());
  VaultServices services = std::make_shared<ChannelIndex>();
  services->connection = std::move(*connection);
  const std::uint64_t index_open_ms = whole_ms_since(t0);

  const Clock::time_point t1 = Clock::now();
  auto [sender, receiver] = make_path_queue();
  fs::path watch_root = platform::canonical_path(folder).value_or(folder);
  auto watcher = platform::FolderWatcher::start(
      watch_root, notes::forward_watch_events(std::move(sender), folder, watch_root));
  if (!watcher) return std::unexpected(watcher.error());

  auto stop = std::make_shared<std::atomic<bool>>(false);
  notes::WatcherThreadInput input{receiver, folder, key, stop, sink, services};
  auto thread = platform::start_thread(
      kChannelThreadStack, [input = std::move(input)]() mutable {
        notes::watcher_thread_main(std::move(input));
      });
  if (!thread) return std::unexpected(thread.error());

  ServicesStarted started;
  started.watch = std::make_unique<VaultWatch>(std::move(*watcher), std::move(stop),
                                               std::move(*thread));
  started.services = std::move(services);
  started.index_open_ms = index_open_ms;
  started.watcher_ms = whole_ms_since(t1);
  return started;
}

void spawn_index_rebuild(VaultServices services, const fs::path& folder, const std::string& key,
                         std::uint64_t epoch, std::shared_ptr<VaultEventSink> sink) {
  auto started = std::make_shared<std::promise<void>>();
  std::future<void> holds_lock = started->get_future();
  start_detached_channel_thread([started, folder, key, epoch, sink = std::move(sink),
                                 services = std::move(services)]() mutable {
    index_rebuild_thread(std::move(*started), std::move(folder), std::move(key), epoch,
                         std::move(sink), std::move(services));
  });
  holds_lock.wait();  // also returns when the thread dropped its end
}

void close_vault_entry(VaultEntry entry) {
  entry.watch.reset();
  if (entry.services) {
    std::lock_guard wait_for_work(entry.services->lock);
  }
  entry.services.reset();
  entry.root.clear();
}

void drop_vault_entry(VaultEntry entry) {
  entry.root.clear();
  entry.services.reset();
  entry.watch.reset();
}

}  // namespace tavlen::vaults

#include "vaults/channel_services.h"

#include <future>

#include "vaults/vault_threads.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

VaultWatch::VaultWatch(std::unique_ptr<WatchSource> watcher, std::shared_ptr<std::atomic<bool>> stop,
                       std::thread thread)
    : watcher_(std::move(watcher)), stop_(std::move(stop)), thread_(std::move(thread)) {}

VaultWatch::~VaultWatch() {
  if (stop_) stop_->store(true);
  if (thread_.joinable()) thread_.join();
  watcher_.reset();
}

void spawn_index_rebuild(VaultServices services, const fs::path& folder, const std::string& key,
                         std::uint64_t epoch, std::shared_ptr<VaultEventSink> sink) {
  std::promise<void> started;
  std::future<void> holds_lock = started.get_future();
  std::thread(index_rebuild_thread, std::move(started), folder, key, epoch, std::move(sink),
              std::move(services))
      .detach();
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

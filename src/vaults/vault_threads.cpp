#include "vaults/vault_threads.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "core/guarded.h"
#include "core/log.h"
#include "core/log_pseudonym.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/process_memory.h"
#include "vaults/channel_parts.h"
#include "vaults/channel_services.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Channel threads that have started and not yet finished their body.
struct RunningThreads {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
};

// Never destroyed, so that threads still ending while the process exits find it intact.
RunningThreads& running_threads() {
  static RunningThreads* const running = new RunningThreads;
  return *running;
}

}  // namespace

void start_detached_channel_thread(std::function<void()> body) {
  RunningThreads& running = running_threads();
  {
    std::lock_guard hold(running.lock);
    ++running.count;
  }
  try {
    std::thread([body = std::move(body), &running]() {
      body();
      // Nothing of the crypto library's is left for the thread's exit to free.
      core::release_thread_crypto();
      std::lock_guard hold(running.lock);
      --running.count;
      running.changed.notify_all();
    }).detach();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[vaults] could not start a channel thread: %s\n", error.what());
    std::abort();
  }
}

bool wait_for_channel_threads(std::chrono::milliseconds limit) {
  RunningThreads& running = running_threads();
  std::unique_lock hold(running.lock);
  return running.changed.wait_for(hold, limit, [&] { return running.count == 0; });
}

namespace {

// Any failure to look counts as gone.
bool is_directory_following_links(const fs::path& folder) {
  auto kind = platform::entry_kind(folder, true);
  return kind && *kind == platform::EntryKind::Folder;
}

}  // namespace

std::expected<void, base::Failure> rebuild_with_retries(
    const std::function<std::expected<void, base::Failure>()>& run, const std::string& folder_text,
    const std::function<void(std::string_view)>& write_line) {
  constexpr int kRetries = 3;
  std::expected<void, base::Failure> result = run();
  for (int attempt = 1; attempt <= kRetries; ++attempt) {
    if (result || !result.error().busy()) break;
    write_line("[index] rebuild found " + folder_text + " busy (attempt " + std::to_string(attempt) +
               "/" + std::to_string(kRetries) + "), retrying");
    std::this_thread::sleep_for(std::chrono::milliseconds(500 << (attempt - 1)));
    result = run();
  }
  return result;
}

void index_rebuild_thread(std::promise<void> started, fs::path folder, std::string key,
                          std::uint64_t epoch, std::shared_ptr<VaultEventSink> sink,
                          VaultServices services, std::shared_future<void> watching) {
  const std::string folder_text = platform::path_text_lossy(folder);
  const std::string shown = core::isolate_text(folder_text);
  std::expected<void, base::Failure> result;
  std::optional<IndexSetAside> set_aside;
  Clock::time_point start;
  {
    std::unique_lock channel_lock(services->lock);
    started.set_value();
    // Damage that a later command meets is repaired as this registration's rebuild does it: a
    // rebuild thread of its own, which sets the file aside, reports it and reports `index-ready`.
    // Its start is not waited for, so that whoever met the damage never waits on the channel's
    // lock while holding a lock of its own.
    services->repair_damage = [channel = std::weak_ptr<ChannelIndex>(services), folder, key, epoch,
                               events = std::weak_ptr<VaultEventSink>(sink)]() {
      auto services = channel.lock();
      auto sink = events.lock();
      if (!services || !sink) return;
      start_detached_channel_thread([services = std::move(services), sink = std::move(sink), folder,
                                     key, epoch]() mutable {
        index_rebuild_thread(std::promise<void>(), folder, key, epoch, std::move(sink),
                             std::move(services));
      });
    };
    // Every folder is read after its watch exists, so a change the rebuild does not see is
    // reported by the watcher.
    if (watching.valid()) watching.wait();
    start = Clock::now();
    result = rebuild_with_retries(
        [&]() -> std::expected<void, base::Failure> {
          if (!services->connection) return std::unexpected(base::Failure("the index is not open"));
          return services->connection->rebuild(folder);
        },
        shown, core::write_stderr_line);
    if (services->connection) set_aside = services->connection->take_set_aside();
  }
  if (set_aside) {
    sink->emit_index_set_aside(IndexSetAsideReport{key, folder_text,
                                                   platform::path_text_lossy(set_aside->kept_as),
                                                   set_aside->history_lost});
  }
  if (!result) {
    core::write_stderr_line("[index] rebuild failed for " + shown + ": " + result.error().text);
  }

  const std::uint64_t ms = base::whole_ms_since(start);
  sink->notify_index_ready(IndexReadyReport{folder_text, key, epoch, ms, result.has_value()});

  const auto sweep_files = channel_parts().sweep_leftover_temp_files;
  SweepOutcome sweep = sweep_files ? sweep_files(folder) : SweepOutcome{};
  if (sweep.swept && sweep.removed > 0) {
    core::log_info("desktop_lib::vaults", "[vaults] removed " + std::to_string(sweep.removed) +
                                              " temporary file(s) a save left behind");
  }
  // The rebuild's walk, maps and statements are freed by now, scattered through the heap.
  platform::release_free_memory();
}

void vault_folder_gone_thread(std::shared_ptr<VaultEventSink> sink, std::string vault,
                              std::string folder) {
  std::optional<VaultEntry> removed;
  {
    auto guarded = sink->registry().lock();
    VaultRegistry& registry = *guarded;
    auto it = registry.vaults.find(vault);
    if (it == registry.vaults.end()) return;
    if (is_directory_following_links(it->second.root)) return;  // a false alarm
    if (registry.foreground == vault) registry.foreground.reset();
    ++registry.epoch_counter;
    removed = std::move(it->second);
    registry.vaults.erase(it);
  }
  close_vault_entry(std::move(*removed));
  sink->emit_vault_folder_gone(vault, folder);
}

void start_folder_gone_thread(std::shared_ptr<VaultEventSink> sink, std::string vault,
                              std::string folder) {
  start_detached_channel_thread([sink = std::move(sink), vault = std::move(vault),
                  folder = std::move(folder)]() mutable {
    vault_folder_gone_thread(std::move(sink), std::move(vault), std::move(folder));
  });
}

void vault_entry_release_thread(VaultEntry entry) { close_vault_entry(std::move(entry)); }

void start_vault_entry_release(VaultEntry entry) {
  auto held = std::make_shared<VaultEntry>(std::move(entry));
  start_detached_channel_thread([held]() { vault_entry_release_thread(std::move(*held)); });
}

}  // namespace tavlen::vaults

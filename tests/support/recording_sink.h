// A VaultEventSink that records what the channel threads emit, for tests to wait on and inspect.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/state.h"
#include "vaults/registry.h"
#include "vaults/vault_event_sink.h"
#include "vaults/vault_state.h"

namespace tavlen::testing {

// Channel threads come in through the emit methods, which append to one list per kind of event
// under a shared mutex and then wake whoever sits in `wait_until`. The lists are never cleared, so
// counts only grow, and a test that looks for a further event compares against an earlier count.
class RecordingSink final : public vaults::VaultEventSink {
 public:
  struct FilesChanged {
    std::string vault;
    std::vector<vaults::FileChange> changes;
  };
  struct FolderGone {
    std::string vault;
    std::string path;
  };

  explicit RecordingSink(std::shared_ptr<vaults::LockedVaultRegistry> registry)
      : VaultEventSink(std::move(registry)) {}

  void emit_files_changed(const std::string& vault,
                          const std::vector<vaults::FileChange>& changes) override {
    record([&] { files_changed_.push_back({vault, changes}); });
  }
  void emit_index_ready(const vaults::IndexReadyReport& report) override {
    record([&] { index_ready_.push_back(report); });
  }
  void emit_index_set_aside(const vaults::IndexSetAsideReport& report) override {
    record([&] { set_aside_.push_back(report); });
  }
  void emit_vault_folder_gone(const std::string& vault, const std::string& path) override {
    record([&] { folder_gone_.push_back({vault, path}); });
  }

  // Waits (up to `limit`, generous for a busy machine) until `ready` holds for the recorded
  // events; answers whether it did.
  bool wait_until(const std::function<bool()>& ready,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    // The predicate is tested before the first sleep, so events recorded before the call count as
    // well.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, ready);
  }

  // These answer copies, which stay valid while other threads go on recording. They take the lock
  // themselves, so a `wait_until` predicate must not call them: it would lock the same mutex twice
  // on one thread.
  std::vector<FilesChanged> files_changed() { return copy(files_changed_); }
  std::vector<vaults::IndexReadyReport> index_ready() { return copy(index_ready_); }
  std::vector<FolderGone> folder_gone() { return copy(folder_gone_); }
  std::vector<vaults::IndexSetAsideReport> set_aside() { return copy(set_aside_); }

  // For `wait_until` predicates, which run with the recorder's lock held.
  std::size_t files_changed_count() const { return files_changed_.size(); }
  std::size_t index_ready_count() const { return index_ready_.size(); }
  std::size_t folder_gone_count() const { return folder_gone_.size(); }
  // Counts single changes across batches: two batches of 2 and 3 changes give 5, where
  // `files_changed_count` gives 2.
  std::size_t change_count() const {
    std::size_t total = 0;
    for (const FilesChanged& batch : files_changed_) total += batch.changes.size();
    return total;
  }

 private:
  // Runs `add` before returning, so the emit methods may capture their arguments by reference. The
  // lock is released before the notification, so that a woken waiter can take it at once.
  template <typename F>
  void record(F&& add) {
    {
      std::lock_guard lock(mutex_);
      add();
    }
    changed_.notify_all();
  }
  // The copy is complete before the guard lets go of the lock.
  template <typename T>
  std::vector<T> copy(const std::vector<T>& items) {
    std::lock_guard lock(mutex_);
    return items;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FilesChanged> files_changed_;
  std::vector<vaults::IndexReadyReport> index_ready_;
  std::vector<FolderGone> folder_gone_;
  std::vector<vaults::IndexSetAsideReport> set_aside_;
};

// A recording sink over the application's own registry, installed as its channel event sink.
inline std::shared_ptr<RecordingSink> install_recording_sink(core::Managed& app) {
  vaults::VaultState& state = vaults::vault_state(app);
  // The deleter does nothing because the registry is part of the state, which keeps owning it; the
  // sink must not use it once `app` is gone.
  auto sink = std::make_shared<RecordingSink>(std::shared_ptr<vaults::LockedVaultRegistry>(
      &state.vault_registry, [](vaults::LockedVaultRegistry*) {}));
  state.vault_events = sink;
  return sink;
}

}  // namespace tavlen::testing

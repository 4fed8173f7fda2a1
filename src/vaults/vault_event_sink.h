// The one object through which a channel's threads reach the page: the watcher's batches
// (`files-changed`), the index rebuild's outcome (`index-ready`), a damaged index kept aside
// (`index-set-aside`) and the folder-gone report, which
// starts the folder-gone job that closes the channel and emits `vault-folder-gone`.
//
// The shell backs the three emit operations with its event emitter; tests back them with a
// recorder. One sink is shared by every open channel's services and by the folder-gone threads, so
// the emit operations are called from many threads at once and must be thread-safe. The sink keeps
// the registry alive for the threads it starts. It takes no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavlen::core {
template <class T>
class Guarded;
}  // namespace tavlen::core

namespace tavlen::vaults {

struct VaultRegistry;
using LockedVaultRegistry = core::Guarded<VaultRegistry>;

// One entry of a `files-changed` batch: the channel-relative path ("/" separated) and its kind
// ("modified", "removed" or "tree").
struct FileChange {
  std::string path;
  std::string kind;
};

// What the index rebuild reports; the event's payload keys are path, epoch, ok, ms, vault.
struct IndexReadyReport {
  std::string path;   // the channel's folder as text (invalid sequences replaced by U+FFFD)
  std::string vault;  // the registry key
  std::uint64_t epoch = 0;
  std::uint64_t ms = 0;
  bool ok = false;
};

// A damaged index file set aside and made again from the notes; the event's payload keys are
// vault, path, keptAs, historyLost.
struct IndexSetAsideReport {
  std::string vault;    // the registry key
  std::string path;     // the channel's folder as text
  std::string kept_as;  // the damaged file's new name, as a full path
  bool history_lost = false;
};

class VaultEventSink : public std::enable_shared_from_this<VaultEventSink> {
 public:
  explicit VaultEventSink(std::shared_ptr<LockedVaultRegistry> registry);
  virtual ~VaultEventSink();
  VaultEventSink(const VaultEventSink&) = delete;
  VaultEventSink& operator=(const VaultEventSink&) = delete;

  // `files-changed` {vault, changes: [{path, kind}]}.
  virtual void emit_files_changed(const std::string& vault, const std::vector<FileChange>& changes) = 0;
  // `index-ready` {path, epoch, ok, ms, vault}. A failure to emit is the emitter's to drop.
  virtual void emit_index_ready(const IndexReadyReport& report) = 0;
  // `index-set-aside` {vault, path, keptAs, historyLost}.
  virtual void emit_index_set_aside(const IndexSetAsideReport& report) = 0;
  // `vault-folder-gone` {vault, path}.
  virtual void emit_vault_folder_gone(const std::string& vault, const std::string& path) = 0;

  // Hands the rebuild's outcome to `emit_index_ready`.
  void notify_index_ready(const IndexReadyReport& report);

  // Starts one folder-gone thread for `vault` and `folder` (both exactly as given) and returns at
  // once. The thread holds this sink (and so the registry) until it ends.
  void report_folder_gone(std::string vault, std::string folder);

  LockedVaultRegistry& registry() const;

 private:
  std::shared_ptr<LockedVaultRegistry> registry_;
};

}  // namespace tavlen::vaults

/*
 * Passes a channel's reports on: a rebuild's outcome is emitted on the calling thread, a vanished
 * folder is handled on another.
 */
#include "vaults/vault_event_sink.h"

#include "core/guarded.h"
#include "vaults/registry.h"
#include "vaults/vault_threads.h"

namespace tavlen::vaults {

VaultEventSink::VaultEventSink(std::shared_ptr<LockedVaultRegistry> registry)
    : registry_(std::move(registry)) {}

VaultEventSink::~VaultEventSink() = default;

LockedVaultRegistry& VaultEventSink::registry() const { return *registry_; }

void VaultEventSink::notify_index_ready(const IndexReadyReport& report) { emit_index_ready(report); }

void VaultEventSink::report_folder_gone(std::string vault, std::string folder) {
  // Throws std::bad_weak_ptr unless a shared_ptr already owns the sink.
  start_folder_gone_thread(shared_from_this(), std::move(vault), std::move(folder));
}

}  // namespace tavlen::vaults

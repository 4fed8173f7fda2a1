#include "index/index_commands.h"

#include <chrono>
#include <mutex>

#include "base/clock.h"
#include "index/rebuild.h"
#include "platform/paths.h"
#include "vaults/vault_event_sink.h"
#include "vaults/vault_guard.h"
#include "vaults/vault_threads.h"
#include "vaults/vault_state.h"

namespace tavlen::index {

void rebuild_index_command(core::Call call, core::Managed& app) {
  auto epoch = core::arg<std::optional<std::uint64_t>>(call, "expectedEpoch");
  if (!epoch) return call.responder.error(std::move(epoch.error()));
  // Always the foreground channel: a `vault` argument is not read.
  auto vault = vaults::resolve_target_vault(vaults::vault_state(app).vault_registry, std::nullopt, *epoch);
  if (!vault) return call.responder.error(std::move(vault.error()));

  std::uint64_t current_epoch = vaults::get_vault_epoch(vaults::vault_state(app).vault_registry);
  auto key = vaults::vault_key_for_folder(vault->root);

  auto start = std::chrono::steady_clock::now();
  std::expected<void, std::string> rebuilt;
  {
    std::lock_guard hold(vault->services->lock);
    IndexDb* db = vault->services->connection ? vault->services->connection->index_db() : nullptr;
    rebuilt = db ? rebuild(*db, vault->root)
                 : std::unexpected(std::string("the index is not open"));
  }
  vaults::IndexReadyReport report{platform::path_text_lossy(vault->root), key ? *key : std::string(),
                                  current_epoch, base::whole_ms_since(start), rebuilt.has_value()};
  if (vaults::vault_state(app).vault_events) vaults::vault_state(app).vault_events->emit_index_ready(report);

  if (!rebuilt) return call.responder.error(std::move(rebuilt.error()));
  call.responder.json("null");
}

}  // namespace tavlen::index

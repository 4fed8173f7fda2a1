#include "index/index_commands.h"

#include <chrono>

#include "base/clock.h"
#include "core/args.h"
#include "index/rebuild.h"
#include "platform/paths.h"
#include "vaults/channel_call.h"
#include "vaults/vault_event_sink.h"
#include "vaults/vault_state.h"
#include "vaults/vault_threads.h"

namespace tavlen::index {

void rebuild_index_command(core::Call call, core::Managed& app) {
  // Always the foreground channel: a `vault` argument is not read. The steps of channel_call.h are
  // taken one by one on the channel's queue, because `index-ready` goes out after the guard whatever
  // the outcome, a channel without its index included.
  vaults::run_on_channel_queue(std::move(call), app, vaults::PinArgs::epoch_only,
                               [&app](core::Call& call, const vaults::GuardedVault& vault) {
    std::uint64_t current_epoch = vaults::get_vault_epoch(vaults::vault_state(app).vault_registry);
    auto key = vaults::vault_key_for_folder(vault.root);

    auto start = std::chrono::steady_clock::now();
    std::expected<void, base::Failure> rebuilt;
    {
      auto held = vaults::lock_channel_database<IndexDb>(vault.services);
      rebuilt = held ? rebuild(held->db(), vault.root) : std::unexpected(base::Failure("the index is not open"));
    }
    vaults::IndexReadyReport report{platform::path_text_lossy(vault.root), key ? *key : std::string(),
                                    current_epoch, base::whole_ms_since(start), rebuilt.has_value()};
    if (vaults::vault_state(app).vault_events) vaults::vault_state(app).vault_events->emit_index_ready(report);

    if (!rebuilt) return call.responder.error(std::move(rebuilt.error().text));
    call.responder.json("null");
  });
}

}  // namespace tavlen::index

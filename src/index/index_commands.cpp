#include "index/index_commands.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "core/args.h"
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
    std::expected<void, base::Failure> rebuilt = std::unexpected(base::Failure("the index is not open"));
    std::optional<vaults::IndexSetAside> set_aside;
    if (vault.services) {
      // The connection's repair: the whole file is read for damage first, and a damaged file is
      // set aside and made again from the notes, as the open does.
      std::lock_guard hold(vault.services->lock);
      if (vault.services->connection) {
        rebuilt = vault.services->connection->repair(vault.root);
        set_aside = vault.services->connection->take_set_aside();
      }
    }
    const auto& events = vaults::vault_state(app).vault_events;
    const std::string folder_text = platform::path_text_lossy(vault.root);
    if (set_aside && events) {
      events->emit_index_set_aside(vaults::IndexSetAsideReport{
          key ? *key : std::string(), folder_text, platform::path_text_lossy(set_aside->kept_as),
          set_aside->history_lost});
    }
    vaults::IndexReadyReport report{folder_text, key ? *key : std::string(), current_epoch,
                                    base::whole_ms_since(start), rebuilt.has_value()};
    if (events) events->emit_index_ready(report);

    if (!rebuilt) return call.responder.error(std::move(rebuilt.error().text));
    call.responder.json("null");
  });
}

}  // namespace tavlen::index

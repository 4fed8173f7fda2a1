/*
 * Carries a call to its channel: the pin is read from the arguments, then resolved against the
 * registry into a guarded vault. guard_call does both at once, while guard_again repeats the
 * second step for a call whose turn on the queue has come. Both answer the call themselves on
 * failure, so a caller that gets none must simply return.
 */
#include "vaults/channel_call.h"

#include "core/args.h"
#include "vaults/vault_guard.h"
#include "vaults/vault_state.h"

namespace tavlen::vaults {

std::expected<ChannelPin, std::string> read_channel_pin(const core::Call& call, PinArgs which) {
  ChannelPin pin;
  if (which == PinArgs::none) return pin;
  auto epoch = core::arg<std::optional<std::uint64_t>>(call, "expectedEpoch");
  if (!epoch) return std::unexpected(std::move(epoch.error()));
  pin.expected_epoch = *epoch;
  if (which == PinArgs::epoch_only) return pin;
  auto vault = core::arg<std::optional<std::string>>(call, "vault");
  if (!vault) return std::unexpected(std::move(vault.error()));
  pin.vault = std::move(*vault);
  return pin;
}

std::expected<GuardedVault, std::string> guard_channel(core::Managed& app, const ChannelPin& pin) {
  std::optional<std::string_view> named;
  // This is a view into the pin's own string, so the pin must stay alive through the call below.
  if (pin.vault) named = *pin.vault;
  return resolve_target_vault(vault_state(app).vault_registry, named, pin.expected_epoch);
}

std::optional<GuardedVault> guard_call(core::Call& call, core::Managed& app, PinArgs which) {
  auto pin = read_channel_pin(call, which);
  if (!pin) {
    call.responder.error(std::move(pin.error()));
    return std::nullopt;
  }
  auto guarded = guard_channel(app, *pin);
  if (!guarded) {
    call.responder.error(std::move(guarded.error()));
    return std::nullopt;
  }
  return std::move(*guarded);
}

namespace channel_call_detail {

std::optional<GuardedVault> guard_again(core::Call& call, core::Managed& app, const ChannelPin& pin,
                                        const VaultServices& services) {
  auto guarded = guard_channel(app, pin);
  if (!guarded) {
    call.responder.error(std::move(guarded.error()));
    return std::nullopt;
  }
  // A pin without vault or epoch follows the foreground: queued while channel A is in front and
  // run once B is, it can pass the guard with B's services, and this comparison stops it.
  if (guarded->services != services) {
    call.responder.error(std::string(kChannelChangedText));
    return std::nullopt;
  }
  return std::move(*guarded);
}

}  // namespace channel_call_detail

}  // namespace tavlen::vaults

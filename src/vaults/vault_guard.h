// The vault guard: every channel-scoped command passes it first with its optional `vault` and
// `expectedEpoch` arguments (absent or JSON null both count as absent). It answers the channel's
// root and a copy of its services handle, or the refusal the command rejects with. It takes the
// registry lock for the check only and holds no lock when it returns; the command then takes the
// channel's own lock itself around its index work (channel_call.h gives commands that whole road).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vaults/registry.h"

namespace tavlen::vaults {

std::expected<GuardedVault, std::string> resolve_target_vault(
    LockedVaultRegistry& locked, std::optional<std::string_view> vault,
    std::optional<std::uint64_t> expected_epoch);

}  // namespace tavlen::vaults

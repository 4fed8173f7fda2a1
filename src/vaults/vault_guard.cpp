/*
 * Runs the pin check under the registry lock, which is let go only after the answer has been
 * built.
 */
#include "vaults/vault_guard.h"

#include "core/guarded.h"

namespace tavlen::vaults {

std::expected<GuardedVault, std::string> resolve_target_vault(
    LockedVaultRegistry& locked, std::optional<std::string_view> vault,
    std::optional<std::uint64_t> expected_epoch) {
  auto registry = locked.lock();
  return check_vault_pin(*registry, vault, expected_epoch);
}

}  // namespace tavlen::vaults

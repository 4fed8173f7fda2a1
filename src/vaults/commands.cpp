#include "vaults/commands.h"

#include <string>

#include "core/state.h"
#include "vaults/registry.h"

namespace tavlen::vaults {

void get_vault_epoch_command(core::Call call, core::Managed& app) {
  call.responder.json(std::to_string(get_vault_epoch(app.state.vault_registry)));
}

}  // namespace tavlen::vaults

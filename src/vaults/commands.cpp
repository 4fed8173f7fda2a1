/*
 * Connects vault commands to the code that does their work: each handler finds the registry in the
 * application state and passes it on. The six settings-file handlers share one body and differ
 * only in the `ContextFile` they name and the last argument, true for a write.
 */
#include "vaults/commands.h"

#include <string>

#include "core/state.h"
#include "vaults/channel_identity_record.h"
#include "vaults/channel_settings_files.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"

namespace tavlen::vaults {

// The epoch's decimal digits are already a valid JSON number, so they are sent without a JSON
// writer.
void get_vault_epoch_command(core::Call call, core::Managed& app) {
  call.responder.json(std::to_string(get_vault_epoch(vaults::vault_state(app).vault_registry)));
}

void get_vault_config_command(core::Call call, core::Managed& app) {
  vault_file_command(std::move(call), vaults::vault_state(app).vault_registry, ContextFile::config, false);
}
void set_vault_config_command(core::Call call, core::Managed& app) {
  vault_file_command(std::move(call), vaults::vault_state(app).vault_registry, ContextFile::config, true);
}
void get_vault_types_command(core::Call call, core::Managed& app) {
  vault_file_command(std::move(call), vaults::vault_state(app).vault_registry, ContextFile::types, false);
}
void set_vault_types_command(core::Call call, core::Managed& app) {
  vault_file_command(std::move(call), vaults::vault_state(app).vault_registry, ContextFile::types, true);
}
void get_vault_start_command(core::Call call, core::Managed& app) {
  vault_file_command(std::move(call), vaults::vault_state(app).vault_registry, ContextFile::start, false);
}
void set_vault_start_command(core::Call call, core::Managed& app) {
  vault_file_command(std::move(call), vaults::vault_state(app).vault_registry, ContextFile::start, true);
}
// The type of the second argument selects the overload that takes the registry. Passing `app` on
// would select this function again and recurse without end; the same holds for
// `forget_vault_identity_command`.
void detach_vault_folder_command(core::Call call, core::Managed& app) {
  vaults::detach_vault_folder_command(std::move(call), vaults::vault_state(app).vault_registry);
}
void forget_vault_identity_command(core::Call call, core::Managed& app) {
  vaults::forget_vault_identity_command(std::move(call), vaults::vault_state(app).vault_registry);
}

}  // namespace tavlen::vaults

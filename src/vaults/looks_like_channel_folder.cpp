#include "vaults/looks_like_channel_folder.h"

#include "core/args.h"
#include "vaults/channel_paths.h"

namespace tavlen::vaults {

// One channel-folder test serves the whole program: the one of the channel path rules.
bool looks_like_channel_folder(const std::filesystem::path& folder) { return is_vault_folder(folder); }

void is_vault_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  call.responder.json(looks_like_channel_folder(*path) ? "true" : "false");
}

}  // namespace tavlen::vaults

// The shell's side of the channels' event sink: `files-changed`, `index-ready` and
// `vault-folder-gone` go out through the process-wide emitter (shell/events.h) to every listener of
// either door. `install_vault_events` places the one sink in the managed values; each door calls it
// once, before the first command. Thread-safe: the emit operations only build a payload and emit.
#pragma once

#include "core/state.h"

namespace tavlen::shell {

void install_vault_events(core::Managed& app);

}  // namespace tavlen::shell

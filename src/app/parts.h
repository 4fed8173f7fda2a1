// Joins the lower layers to what they are made of above them: the channel services of the vaults
// subsystem to the index connection (index/) and the watcher, batching thread and leftover sweep
// (notes/); the settings load to its settle step (settle_settings.h); the workspace-folder rename
// to the closing of channels in the folder (vaults/).
#pragma once

namespace tavlen::app {

// Installs the channel parts (vaults/channel_parts.h) and the settle step of the settings load
// (core/settings_load.h). Called once by each door before the first command; calling it again
// installs the same parts.
void install_parts();

}  // namespace tavlen::app

// The commands of channel health: `vault_checks` and `vault_stats` on the foreground channel
// (the channel's lock held from the inventory to the end of the computation, released before the
// answer is written), `disk_delete_signature` on a guarded channel's root with no lock (its row
// runs it on the blocking pool), and `cloud_sync_service`, which needs no channel.
#pragma once

#include "core/call.h"

namespace tavlen::health {

void vault_checks_command(core::Call call, core::Managed& app);
void vault_stats_command(core::Call call, core::Managed& app);
void disk_delete_signature_command(core::Call call, core::Managed& app);
void cloud_sync_service_command(core::Call call, core::Managed& app);

}  // namespace tavlen::health

/*
 * Ties each health command's name to its handler and the way it runs, in one compile-time table.
 */
#include "health/command_rows.h"

#include <array>

#include "health/health_commands.h"

namespace tavlen::health {
namespace {

// Kept in name order.
constexpr std::array kRows{
    core::CommandRow{"cloud_sync_service", core::Run::spawned, &cloud_sync_service_command},
    core::CommandRow{"disk_delete_signature", core::Run::blocking, &disk_delete_signature_command},
    core::CommandRow{"vault_checks", core::Run::spawned, &vault_checks_command},
    core::CommandRow{"vault_stats", core::Run::spawned, &vault_stats_command},
};

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run.
std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::health

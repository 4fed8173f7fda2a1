/*
 * Binds the atlas command names to their handlers in one table fixed at compile time, which
 * command_rows hands out as a view. A new row has to keep the name order, and the array's size
 * follows by itself.
 */
#include "atlas/command_rows.h"

#include <array>

#include "atlas/atlas_commands.h"

namespace tavlen::atlas {
namespace {

// Kept in name order.
constexpr std::array kRows{
    core::CommandRow{"atlas_close", core::Run::spawned, &atlas_close_command},
    core::CommandRow{"atlas_confirm", core::Run::spawned, &atlas_confirm_command},
    core::CommandRow{"atlas_forget", core::Run::spawned, &atlas_forget_command},
    core::CommandRow{"atlas_notes_changed", core::Run::spawned, &atlas_notes_changed_command},
    core::CommandRow{"atlas_open", core::Run::spawned, &atlas_open_command},
    core::CommandRow{"atlas_set_context", core::Run::spawned, &atlas_set_context_command},
    core::CommandRow{"atlas_snapshot", core::Run::spawned, &atlas_snapshot_command},
    core::CommandRow{"atlas_unconfirmed", core::Run::spawned, &atlas_unconfirmed_command},
    core::CommandRow{"atlas_view", core::Run::spawned, &atlas_view_command},
};

}  // namespace

// The span points into static storage, so callers may keep it for the whole run.
std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::atlas

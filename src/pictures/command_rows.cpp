#include "pictures/command_rows.h"

#include <array>

#include "pictures/map_tile.h"
#include "pictures/picture_commands.h"

namespace tavlen::pictures {
namespace {

// Kept in name order.
constexpr std::array kRows{
    // A tile that must wait for a request permit or the network is queued for the transfer thread,
    // so the handler returns at once and no waiting tile holds a worker.
    core::CommandRow{"map_tile", core::Run::spawned, &map_tile_command},
    core::CommandRow{"picture_census", core::Run::spawned, &picture_census_command},
    core::CommandRow{"picture_dir_exists", core::Run::spawned, &picture_dir_exists_command},
    core::CommandRow{"picture_move", core::Run::spawned, &picture_move_command},
    core::CommandRow{"picture_read", core::Run::spawned, &picture_read_command},
    core::CommandRow{"picture_read_many", core::Run::spawned, &picture_read_many_command},
    core::CommandRow{"picture_record_read", core::Run::spawned, &picture_record_read_command},
    core::CommandRow{"picture_record_write", core::Run::spawned, &picture_record_write_command},
    core::CommandRow{"picture_trash", core::Run::spawned, &picture_trash_command},
    core::CommandRow{"picture_write", core::Run::spawned, &picture_write_command},
    core::CommandRow{"picture_write_many", core::Run::spawned, &picture_write_many_command},
    core::CommandRow{"resolve_embed", core::Run::spawned, &resolve_embed_command},
    core::CommandRow{"resolve_embeds", core::Run::spawned, &resolve_embeds_command},
};

}  // namespace

std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::pictures

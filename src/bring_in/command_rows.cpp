/*
 * Ties each command name of this subsystem to its handler and to the way it is run, in one table
 * fixed at compile time. `command_rows` hands out a view of that table and does no other work, so
 * adding a command here means including its header and adding a row in name order.
 */
#include "bring_in/command_rows.h"

#include <array>

#include "bring_in/bring_in_arrive.h"
#include "bring_in/bring_in_check.h"
#include "bring_in/brought_in_mark.h"
#include "bring_in/clear_bring_in_leftovers.h"
#include "bring_in/discard_brought_in_context.h"
#include "bring_in/folder_note_hashes.h"
#include "bring_in/folder_size.h"
#include "bring_in/move_folder_back.h"
#include "bring_in/subfolder_listing.h"
#include "bring_in/unsynced_files.h"

namespace tavlen::bring_in {
namespace {

// Kept in name order.
constexpr std::array kRows{
    core::CommandRow{"bring_in_arrive", core::Run::blocking, &bring_in_arrive_command},
    core::CommandRow{"bring_in_check", core::Run::blocking, &bring_in_check_command},
    core::CommandRow{"bring_in_move_back", core::Run::blocking, &bring_in_move_back_command},
    core::CommandRow{"brought_in_state", core::Run::spawned, &brought_in_state_command},
    core::CommandRow{"clear_bring_in_leftovers", core::Run::spawned, &clear_bring_in_leftovers_command},
    core::CommandRow{"copy_size", core::Run::blocking, &copy_size_command},
    core::CommandRow{"discard_brought_in_context", core::Run::spawned, &discard_brought_in_context_command},
    core::CommandRow{"folder_note_hashes", core::Run::blocking, &folder_note_hashes_command},
    core::CommandRow{"free_space", core::Run::blocking, &free_space_command},
    core::CommandRow{"list_subfolders", core::Run::blocking, &list_subfolders_command},
    core::CommandRow{"mark_brought_in", core::Run::spawned, &mark_brought_in_command},
    core::CommandRow{"unsynced_files", core::Run::blocking, &unsynced_files_command},
};

}  // namespace

// The span points at `kRows`, which has static storage, so it stays valid for the whole run and no
// row is copied. Its length comes from the array's deduced size: a new row needs no count changed.
std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::bring_in

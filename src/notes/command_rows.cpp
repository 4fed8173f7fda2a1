/*
 * Holds the constant table that ties each command name of the notes subsystem to its handler and
 * to the way it is run. Nothing is executed here: the rows store function addresses, and
 * command_rows hands out a view of them. The three dialog commands are among the blocking rows
 * because they wait for a person, and set_file_types is the only quick one, as it leaves any
 * indexing to the channel's queue. A new command needs a handler declared in one of the included
 * headers and a row at its place in the name order.
 */
#include "notes/command_rows.h"

#include <array>

#include "notes/file_dialogs.h"
#include "notes/file_set_commands.h"
#include "notes/file_types.h"
#include "notes/note_commands.h"

namespace tavlen::notes {
namespace {

// Kept in name order. Rows that walk or copy folders, or touch files for a quick-looking answer,
// run on the blocking pool: never on the thread that delivers calls (the window's main loop), and
// never holding a worker for as long as the disk takes.
constexpr std::array kRows{
    core::CommandRow{"add_template_file", core::Run::spawned, &add_template_file_command},
    core::CommandRow{"create_folder", core::Run::spawned, &create_folder_command},
    core::CommandRow{"create_note", core::Run::spawned, &create_note_command},
    core::CommandRow{"delete_file", core::Run::spawned, &delete_file_command},
    core::CommandRow{"delete_folder_if_empty", core::Run::spawned, &delete_folder_if_empty_command},
    core::CommandRow{"delete_path", core::Run::spawned, &delete_path_command},
    core::CommandRow{"empty_trash", core::Run::blocking, &empty_trash_command},
    core::CommandRow{"ensure_folder", core::Run::spawned, &ensure_folder_command},
    core::CommandRow{"export_path", core::Run::blocking, &export_path_command},
    core::CommandRow{"import_paths", core::Run::blocking, &import_paths_command},
    core::CommandRow{"list_children", core::Run::spawned, &list_children_command},
    core::CommandRow{"list_tree", core::Run::blocking, &list_tree_command},
    core::CommandRow{"note_executable_states", core::Run::blocking, &note_executable_states_command},
    core::CommandRow{"note_exists", core::Run::spawned, &note_exists_command},
    core::CommandRow{"note_hashes", core::Run::spawned, &note_hashes_command},
    core::CommandRow{"note_held", core::Run::spawned, &note_held_command},
    core::CommandRow{"pick_files", core::Run::blocking, &pick_files_command},
    core::CommandRow{"pick_folder", core::Run::blocking, &pick_folder_command},
    core::CommandRow{"read_external_file", core::Run::spawned, &read_external_file_command},
    core::CommandRow{"read_note", core::Run::spawned, &read_note_command},
    core::CommandRow{"rename_path", core::Run::spawned, &rename_path_command},
    core::CommandRow{"save_file", core::Run::blocking, &save_file_command},
    core::CommandRow{"set_file_types", core::Run::quick, &set_file_types_command},
    core::CommandRow{"set_note_executable", core::Run::blocking, &set_note_executable_command},
    core::CommandRow{"template_file_exists", core::Run::spawned, &template_file_exists_command},
    core::CommandRow{"trash_note", core::Run::spawned, &trash_note_command},
    core::CommandRow{"write_app_trash_copy", core::Run::spawned, &write_app_trash_copy_command},
    core::CommandRow{"write_note", core::Run::spawned, &write_note_command},
    core::CommandRow{"write_note_if_missing", core::Run::spawned, &write_note_if_missing_command},
    core::CommandRow{"write_template_files", core::Run::spawned, &write_template_files_command},
    core::CommandRow{"write_trash_copy", core::Run::spawned, &write_trash_copy_command},
};

}  // namespace

// The array is a namespace-scope constant, so the returned span stays valid for the whole run and
// callers need not copy the rows. The span takes its length from the array's type, which is
// deduced from the rows, so adding one needs no change here.
std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::notes

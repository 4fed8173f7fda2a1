#include "core/commands.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "notes/note_commands.h"
#include "vaults/looks_like_channel_folder.h"
#include "workspaces/home_dir.h"

namespace tavlen::core {

namespace {

// One row per command: its exact name, how it runs, its handler. Kept in name order.
constexpr std::array kRows{
    CommandRow{"create_folder", Run::spawned, &notes::create_folder_command},
    CommandRow{"create_note", Run::spawned, &notes::create_note_command},
    CommandRow{"delete_file", Run::spawned, &notes::delete_file_command},
    CommandRow{"delete_folder_if_empty", Run::spawned, &notes::delete_folder_if_empty_command},
    CommandRow{"delete_path", Run::spawned, &notes::delete_path_command},
    CommandRow{"empty_trash", Run::spawned, &notes::empty_trash_command},
    CommandRow{"ensure_folder", Run::spawned, &notes::ensure_folder_command},
    CommandRow{"home_dir", Run::spawned, &workspaces::home_dir_command},
    CommandRow{"is_vault", Run::spawned, &vaults::is_vault_command},
    CommandRow{"list_children", Run::spawned, &notes::list_children_command},
    CommandRow{"list_tree", Run::spawned, &notes::list_tree_command},
    CommandRow{"note_exists", Run::spawned, &notes::note_exists_command},
    CommandRow{"note_held", Run::spawned, &notes::note_held_command},
    CommandRow{"read_external_file", Run::spawned, &notes::read_external_file_command},
    CommandRow{"read_note", Run::spawned, &notes::read_note_command},
    CommandRow{"rename_path", Run::spawned, &notes::rename_path_command},
    CommandRow{"trash_note", Run::spawned, &notes::trash_note_command},
    CommandRow{"write_note", Run::spawned, &notes::write_note_command},
    CommandRow{"write_note_if_missing", Run::spawned, &notes::write_note_if_missing_command},
    CommandRow{"write_trash_copy", Run::spawned, &notes::write_trash_copy_command},
};

}  // namespace

std::span<const CommandRow> shipped_command_rows() { return kRows; }

const CommandTable& shipped_commands() {
  static const CommandTable table = [] {
    auto made = CommandTable::make(kRows);
    if (!made) {
      // A build with a broken table cannot answer anything; say so and stop at once.
      std::fprintf(stderr, "tavlen: %s\n", made.error().c_str());
      std::abort();
    }
    return std::move(*made);
  }();
  return table;
}

}  // namespace tavlen::core

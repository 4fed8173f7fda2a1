#include "index/command_rows.h"

#include <array>

#include "index/index_commands.h"
#include "index/note_query_commands.h"
#include "index/search_commands.h"

namespace tavlen::index {
namespace {

// Kept in name order.
constexpr std::array kRows{
    core::CommandRow{"get_backlinks", core::Run::spawned, &get_backlinks_command},
    core::CommandRow{"get_note_meta", core::Run::spawned, &get_note_meta_command},
    core::CommandRow{"list_note_titles", core::Run::spawned, &list_note_titles_command},
    core::CommandRow{"list_tags", core::Run::spawned, &list_tags_command},
    core::CommandRow{"rebuild_index", core::Run::blocking, &rebuild_index_command},
    core::CommandRow{"resolve_wikilink", core::Run::spawned, &resolve_wikilink_command},
    core::CommandRow{"search_notes", core::Run::spawned, &search_notes_command},
};

}  // namespace

std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::index

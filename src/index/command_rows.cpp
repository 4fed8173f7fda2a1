/*
 * Binds each command name to its run mode and its handler in one constant array, which is handed
 * out as a span for the application to join into its own table. The rebuild and the query for
 * backlinks across channels run as blocking; the other rows are spawned. A handler fits a row when
 * it takes the call and the managed state, and it answers through the call's responder instead of
 * a return value.
 */
#include "index/command_rows.h"

#include <array>

#include "index/channel_listing_commands.h"
#include "index/former_paths.h"
#include "index/index_commands.h"
#include "index/links_across.h"
#include "index/note_query_commands.h"
#include "index/note_rebinding.h"
#include "index/property_queries.h"
#include "index/search_commands.h"

namespace tavlen::index {
namespace {

// Appended as they come; the shipped table sorts them by name.
constexpr std::array kRows{
    core::CommandRow{"get_backlinks", core::Run::spawned, &get_backlinks_command},
    core::CommandRow{"get_note_meta", core::Run::spawned, &get_note_meta_command},
    core::CommandRow{"list_note_titles", core::Run::spawned, &list_note_titles_command},
    core::CommandRow{"list_tags", core::Run::spawned, &list_tags_command},
    core::CommandRow{"rebuild_index", core::Run::blocking, &rebuild_index_command},
    core::CommandRow{"resolve_wikilink", core::Run::spawned, &resolve_wikilink_command},
    core::CommandRow{"search_notes", core::Run::spawned, &search_notes_command},
    core::CommandRow{"set_former_paths", core::Run::spawned, &set_former_paths_command},
    core::CommandRow{"rebind_note_id", core::Run::spawned, &rebind_note_id_command},
    core::CommandRow{"rebind_note_ids", core::Run::spawned, &rebind_note_ids_command},
    core::CommandRow{"list_property_keys", core::Run::spawned, &list_property_keys_command},
    core::CommandRow{"list_property_values", core::Run::spawned, &list_property_values_command},
    core::CommandRow{"list_base_notes", core::Run::spawned, &list_base_notes_command},
    core::CommandRow{"set_channel_listing", core::Run::spawned, &set_channel_listing_command},
    core::CommandRow{"drop_channel_listing", core::Run::spawned, &drop_channel_listing_command},
    core::CommandRow{"drop_account_listings", core::Run::spawned, &drop_account_listings_command},
    core::CommandRow{"backlinks_across", core::Run::blocking, &backlinks_across_command},
};

}  // namespace

// The span points into an array with static lifetime, so it stays valid for the whole run without
// a copy. Its length comes from the array itself, so adding a row needs no count changed.
std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::index

// The note query commands, each answering JSON from the channel's index without writing:
//   `list_note_titles` {expectedEpoch?, vault?, columns?} every note with its title (in columns
//                                                 when `columns` is true, see note_queries.h)
//   `get_note_meta`    {path, vault?, expectedEpoch?} one note's record and tags, or null
//   `get_backlinks`    {noteId}                    the resolved links that reach a note
//   `list_tags`        {expectedEpoch?}            tags with their note counts, at most 500
//   `resolve_wikilink` {name}                      where a wiki-link name leads
// `get_backlinks` and `resolve_wikilink` act on the foreground channel whatever its epoch;
// `list_tags` on the foreground channel, with its epoch checked when one is given.
//
// Locks: the registry lock only inside the guard; then the channel's own lock for the whole body,
// released before the answer is written.
#pragma once

#include "core/call.h"

namespace tavlen::index {

void list_note_titles_command(core::Call call, core::Managed& app);
void get_note_meta_command(core::Call call, core::Managed& app);
void get_backlinks_command(core::Call call, core::Managed& app);
void list_tags_command(core::Call call, core::Managed& app);
void resolve_wikilink_command(core::Call call, core::Managed& app);

}  // namespace tavlen::index

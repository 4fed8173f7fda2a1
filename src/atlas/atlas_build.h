// Building one scope of an account's atlas ("all", "work" or "personal"): the scope's workspaces
// from the context and, for "all", the sources' other workspaces; their channels (from the
// sources, then the context's not-here and by-request channels) with their notes; the entries of
// the folder tree; the notes the link resolver reads; and every raw link target resolved once.
// The answers play no part here; the assembly applies them (atlas_assemble.h).
//
// Locks: the caller holds the atlas lock (atlas_live.h). Reads memory only; a large scope's links
// are resolved on a few threads (base/pieces.h), which read the scope being built and nothing else.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atlas/atlas_live.h"

namespace tavlen::atlas {

// The title a listed note shows: its title when something other than white space is left after
// trimming (then untrimmed), else its file name less a final ".md" (exact bytes). A view of the
// note's text.
std::string_view atlas_note_title(const workspaces::ListedNote& note);

// One channel per source of this workspace id, in channel id order, each with its notes (views of
// the sources, valid while they stay unchanged).
std::vector<AtlasChannel> atlas_collect_workspace_channels(const AtlasLive& live,
                                                           std::string_view workspace_id);

// What the folder tree gives a scope: its entries (workspace, channel, folders outermost first,
// note), one resolver note per note entry, and the resolver's scope. The entries view the
// workspaces given (which must outlive them, unchanged) and `folder_ids`.
struct FolderTree {
  std::deque<std::string> folder_ids;
  std::vector<ScopeEntry> entries;
  std::vector<LinkIndexNote> notes;
  index::LinkScope top;
};

FolderTree atlas_folder_tree(const std::vector<AtlasWorkspace>& workspaces);

// One raw target resolved against a built scope's link index, for the resolver note at `from`
// (none: the target stays unconfirmed).
LinkTarget atlas_resolve_target(const ScopeCache& cache, std::optional<std::size_t> from, std::string_view raw);

// Builds the scope unless it is built already (a built scope stays untouched).
void atlas_ensure_built(AtlasLive& live, records::AtlasScope scope);

}  // namespace tavlen::atlas

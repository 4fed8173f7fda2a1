// Which note of an account's listed channels one raw link target names, answered from the
// channel estate alone: the account's listings give the notes (with an address for every earlier
// channel name and note path), the workspaces and the channels; the link resolver decides.
//
// The account's prepared note table (its notes, the resolver's scope and its link index) is built
// in one pass on the first match after the account's listings changed, and kept in the estate's
// cache until they change again; a match is then one source lookup and one resolution. The
// account's listings are visited in channel-id byte order; for a note id listed twice, the later
// record wins.
//
// Locks: the caller holds the estate's mutex (workspaces/channel_estate.h) for the whole call;
// nothing here takes a lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/link_resolver.h"
#include "workspaces/channel_estate.h"

namespace tavlen::index {

// One note reached across channels.
struct LinkAcross {
  std::string channel_id;
  std::string note_id;
  friend bool operator==(const LinkAcross&, const LinkAcross&) = default;
};

// The note a link written in (account, channel) reaches with `raw_target`, or none: the pair is
// not listed, the target names no note, several, or yields no lookup key.
std::optional<LinkAcross> match_links_across(workspaces::ChannelEstate& estate,
                                             std::string_view account_id,
                                             std::string_view channel_id,
                                             std::string_view raw_target);

// The notes of one listing as the link index sees them, appended to `out`: every note open, with
// an address "workspace name/name/path" for each of the channel's names (current first) and each
// of the note's paths (current first), except the current name with the current path.
void append_listed_notes(const workspaces::ListedChannel& listing, std::vector<LinkNote>& out);

// Those addresses of one note: "workspace name/name/path" for each name of `names` (current
// first) and each of the note's paths (current, then former), except the first name with the
// current path.
std::vector<std::string> former_note_addresses(std::string_view workspace_name,
                                               const std::vector<std::string_view>& names,
                                               const std::string& path,
                                               const std::vector<std::string>& former_paths);

}  // namespace tavlen::index

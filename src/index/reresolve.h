// Link re-resolution: keeps `dst_note_id` of the stored links in line with the link resolver run
// over the channel's notes (and their former paths). Called inside its caller's transaction after
// notes are written, removed, moved, given former paths or given new ids; it begins and commits
// nothing, and a failure leaves the rolling back to the caller. Takes no lock: the caller holds
// the channel's index lock.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "index/link_resolver.h"
#include "index/sqlite.h"

namespace tavlen::index {

// Every notes row as a local LinkNote, with "//" + each former path from note_former_paths.
// A NULL or non-text id or path fails the read.
std::expected<std::vector<LinkNote>, std::string> read_link_notes(Connection& db);

// With `touched`: revisits the links without a target and those from or to a touched note or a
// note sharing a lookup key with one. Without it: every link.
std::expected<void, std::string> reresolve_links(
    Connection& db, const std::optional<std::vector<std::string>>& touched);

}  // namespace tavlen::index

// Link re-resolution: keeps `dst_note_id` of the stored links in line with the link resolver run
// over the channel's notes (and their former paths). Called inside its caller's transaction after
// notes are written, removed, moved, given former paths or given new ids; it begins and commits
// nothing, and a failure leaves the rolling back to the caller. Takes no lock: the caller holds
// the channel's index lock.
//
// So that one save in a large channel does not read every note and revisit every unresolved link,
// the connection keeps temporary key tables beside the index (made on first use, never written to
// the file): each note's lookup keys, the name key of each unresolved link, the keys of notes that
// changed since the last run and the links that became unresolved. Temporary triggers keep them in
// step with every write to `notes`, `note_former_paths` and `links`, whoever makes it, and they
// roll back with the caller's transaction. A run with a touched set revisits those links and the
// unresolved links whose name key is a changed note key; the answers are the same as revisiting
// them all.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/sqlite.h"
#include "index/link_resolver.h"

namespace tavlen::index {

// Every notes row as a local LinkNote, with "//" + each former path from note_former_paths.
// A NULL or non-text id or path fails the read.
std::expected<std::vector<LinkNote>, base::Failure> read_link_notes(base::Connection& db);

// The notes (in table order, with their former paths) that have `key` among their lookup keys,
// found through the key tables (made when missing): the ones `notes_sharing_keys` keeps of
// `read_link_notes`. None when the tables cannot stand in for that read: another connection has
// committed since they were filled, or a row holds an id or path that is not text.
std::expected<std::optional<std::vector<LinkNote>>, base::Failure> read_link_notes_with_key(
    base::Connection& db, const std::string& key);

// The answers a run would give now to links with these raw targets (a note id, or nothing), for
// links about to be written: written with their answer, they cost the run no update. Found through
// the key tables as `read_link_notes_with_key` finds notes; nothing when the tables are missing or
// cannot stand in for a read of every note, and the links then go in without a target. The run
// after the write revisits the links of the notes it is given whatever they hold.
using LinkAnswers = std::unordered_map<std::string, std::optional<std::string>>;
std::expected<std::optional<LinkAnswers>, base::Failure> answer_link_targets(
    base::Connection& db, const std::vector<std::string>& targets);

// With `touched`: revisits the links without a target and those from or to a touched note or a
// note sharing a lookup key with one. Without it: every link.
std::expected<void, base::Failure> reresolve_links(
    base::Connection& db, const std::optional<std::vector<std::string>>& touched);

// As `reresolve_links` with `touched`, but a connection without key tables is left without them
// (the run reads every note instead): for a run that happens once on a fresh connection, such as a
// reopen's rebuild, where making them would cost more than the run.
std::expected<void, base::Failure> reresolve_links_once(base::Connection& db,
                                                        const std::vector<std::string>& touched);

// Drops the connection's key tables with their triggers, inside the caller's transaction; the
// first run that needs them makes them again and then revisits every unresolved link. For work
// that writes many notes at once, which the triggers would slow down at every row.
std::expected<void, base::Failure> drop_link_keys(base::Connection& db);

}  // namespace tavlen::index

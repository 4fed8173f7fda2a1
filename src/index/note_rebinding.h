// Note id rebinding: moves a note's index rows (its notes row, tag rows, outgoing link rows and
// links into other channels) from the id indexing gave it to the id of its collaborative document,
// then re-resolves the links so that links reaching the note carry the new id. The notes row is
// updated in place, so its full-text row stays paired with it. Only the index database is written.
//
// Locks: none of its own; the caller holds the channel's index lock for the whole call.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "base/sqlite.h"
#include "core/call.h"

namespace tavlen::index {

// What rebinding one note did, in the order of the checks that decide it.
enum class RekeyOutcome : std::uint8_t {
  NoRow,           // no note at the path
  AlreadyCorrect,  // the note already has the id
  IdTaken,         // another note has the id
  Rekeyed,         // the note's rows now carry the id
};

// How many pairs of a batch ended in each outcome.
struct RebindCounts {
  std::uint64_t rekeyed = 0;
  std::uint64_t already_correct = 0;
  std::uint64_t id_taken = 0;
  std::uint64_t no_row = 0;
};

// A note's stored path and the id it is to take, both compared byte for byte.
using RebindPair = std::pair<std::string, std::string>;

// Rekeys the note at `path` to `new_id` inside the caller's open transaction; never begins or ends
// one, and re-resolves nothing.
std::expected<RekeyOutcome, base::Failure> rekey_note_rows(base::Connection& db,
                                                           const std::string& path,
                                                           const std::string& new_id);

// One note in one transaction, links re-resolved when it was rekeyed: true for Rekeyed and
// AlreadyCorrect. A failure rolls the call back.
std::expected<bool, base::Failure> rebind_one_note(base::Connection& db, const std::string& path,
                                                   const std::string& new_id);

// Every pair in list order in one transaction, links re-resolved once at the end when any pair
// was rekeyed. The first failure rolls the whole list back.
std::expected<RebindCounts, base::Failure> rebind_note_batch(base::Connection& db,
                                                             const std::vector<RebindPair>& pairs);

// {"rekeyed":n,"alreadyCorrect":n,"idTaken":n,"noRow":n}
std::string rebind_counts_json(const RebindCounts& counts);

// The commands `rebind_note_id` {path, docId, expectedEpoch?, vault?} and
// `rebind_note_ids` {pairs, expectedEpoch?, vault?}.
void rebind_note_id_command(core::Call call, core::Managed& app);
void rebind_note_ids_command(core::Call call, core::Managed& app);

}  // namespace tavlen::index

// The first rows of a full-text match in bm25 order, found without ranking every match.
//
// The order is that of `ORDER BY bm25(notes_fts) LIMIT n` over the match: FTS5's bm25 over both
// columns with equal weights, ascending, and rows of equal score in ascending rowid (the order
// SQLite's sorter keeps them in as the match yields them). An FTS5 function, registered on the
// connection when the index opens, computes each row's score exactly as FTS5's bm25 does, but a
// row's token count (a lookup per row) is read only when the row could still be among the first
// n: the last matched position of each column bounds that count from below, and with it the score
// the row can reach.
//
// Takes no lock: the caller holds the channel's index lock.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <vector>

#include "base/sqlite.h"

namespace tavlen::index {

// Registers the ranking function on `db` (once per connection).
std::expected<void, base::Failure> register_search_rank(base::Connection& db);

// The rowids of the first `limit` rows of `notes_fts MATCH expression` in bm25 order, leaving out
// the rows in `skipped`. Fails with SQLite's text.
std::expected<std::vector<std::int64_t>, base::Failure> rank_search_matches(
    base::Connection& db, const std::string& expression, std::size_t limit,
    const std::set<std::int64_t>& skipped);

}  // namespace tavlen::index

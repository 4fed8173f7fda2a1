// Full-text search over a channel's index: the notes whose title or body hold every word of the
// user's query (each also as the start of a longer word), best bm25 rank first, at most 100, each
// with a short piece of its body as escaped HTML where the matched words sit inside <mark>.
//
// The hits are those of `ORDER BY bm25(notes_fts) LIMIT 100` over the match joined to `notes`
// (rows of equal score in rowid order): the ranking (search_rank.h) finds their rowids without
// scoring every match in full, then one pass over the match builds the snippets of those rows.
// Reads `notes_fts` joined to `notes` and writes nothing. Takes no lock: the caller holds the
// channel's index lock for the whole call.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.h"
#include "index/rows.h"

namespace tavlen::index {

inline constexpr int kSearchHitLimit = 100;

// The FTS5 match expression of a query: its search terms joined with " AND "; empty when the
// query holds no usable word.
std::string search_match_expression(std::string_view query);

// The hits for `query`, in rank order. A query without usable words answers an empty list without
// touching the database. A failing statement or row answers SQLite's own text; no partial list.
std::expected<std::vector<SearchHit>, std::string> search_note_text(base::Connection& db,
                                                                    std::string_view query);

// The answer of `search_notes`: a compact JSON array of {id, path, title, snippet}.
std::string search_hits_json(const std::vector<SearchHit>& hits);

}  // namespace tavlen::index

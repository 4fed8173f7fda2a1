#include "index/search.h"

#include <map>
#include <optional>
#include <set>

#include "index/search_rank.h"
#include "json/writer.h"

namespace tavlen::index {

namespace {

// The hits among the ranked rows, in rowid order: one pass over the match, bounded by the least
// and greatest of those rowids, that builds the snippet and joins the `notes` row of those only.
// The snippet is FTS5's `snippet()` of the body, made in time linear in the row's hits.
constexpr const char* kHitSql =
    "SELECT n.id, n.path, n.title,\n"
    "       tavlen_search_snippet(notes_fts, 1, CAST(X'FE' AS TEXT), CAST(X'FF' AS TEXT), '…', 12) AS snip, notes_fts.rowid\n"
    "FROM notes_fts\n"
    "JOIN notes n ON n.rowid = notes_fts.rowid\n"
    "WHERE notes_fts MATCH ?1 AND notes_fts.rowid BETWEEN ?2 AND ?3\n"
    "  AND +notes_fts.rowid IN (SELECT value FROM json_each(?4))";

}  // namespace

std::string search_match_expression(std::string_view query) {
  std::string expression;
  for (const std::string& term : build_search_terms(query)) {
    if (!expression.empty()) expression += " AND ";
    expression += term;
  }
  return expression;
}

std::expected<std::vector<SearchHit>, std::string> search_note_text(base::Connection& db,
                                                                    std::string_view query) {
  std::string expression = search_match_expression(query);
  if (expression.empty()) return std::vector<SearchHit>{};
  // The answer is the first rows of `ORDER BY bm25(notes_fts) LIMIT 100` over the match joined to
  // `notes`. A ranked row without its `notes` row is left out and the ranking asked again, so the
  // next one takes its place, as the join would have it.
  std::set<std::int64_t> skipped;
  for (;;) {
    auto ranked = rank_search_matches(db, expression, kSearchHitLimit, skipped);
    if (!ranked) return std::unexpected(std::move(ranked.error().text));
    if (ranked->empty()) return std::vector<SearchHit>{};
    std::map<std::int64_t, std::size_t> place;
    std::string rowids = "[";
    for (std::size_t i = 0; i < ranked->size(); ++i) {
      place.emplace((*ranked)[i], i);
      if (i) rowids += ',';
      rowids += std::to_string((*ranked)[i]);
    }
    rowids += ']';
    auto statement = db.prepare(kHitSql);
    if (!statement) return std::unexpected(std::move(statement.error().text));
    statement->bind(1, expression)
        .bind(2, place.begin()->first)
        .bind(3, place.rbegin()->first)
        .bind(4, rowids);
    std::vector<std::optional<SearchHit>> hits(ranked->size());
    std::size_t found = 0;
    for (;;) {
      auto row = statement->step();
      if (!row) return std::unexpected(std::move(row.error().text));
      if (!*row) break;
      auto hit = escape_search_snippet(*statement);
      if (!hit) return std::unexpected(std::move(hit.error()));
      auto at = place.find(statement->column_int(4));
      if (at == place.end() || hits[at->second]) continue;
      hits[at->second] = std::move(*hit);
      ++found;
    }
    if (found < ranked->size()) {
      for (std::size_t i = 0; i < ranked->size(); ++i) {
        if (!hits[i]) skipped.insert((*ranked)[i]);
      }
      // The rows that follow can fill the places only when the ranking was cut at the limit.
      if (ranked->size() == static_cast<std::size_t>(kSearchHitLimit)) continue;
    }
    std::vector<SearchHit> answer;
    answer.reserve(found);
    for (auto& hit : hits) {
      if (hit) answer.push_back(std::move(*hit));
    }
    return answer;
  }
}

std::string search_hits_json(const std::vector<SearchHit>& hits) {
  std::string out = "[";
  for (const SearchHit& hit : hits) {
    if (out.size() > 1) out += ',';
    out += "{\"id\":";
    json::append_string(out, hit.id);
    out += ",\"path\":";
    json::append_string(out, hit.path);
    out += ",\"title\":";
    json::append_string(out, hit.title);
    out += ",\"snippet\":";
    json::append_string(out, hit.snippet);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace tavlen::index

#include "index/search.h"

#include "json/writer.h"

namespace tavlen::index {

namespace {

// The rows of `ORDER BY bm25(notes_fts) LIMIT 100` over the MATCH joined to `notes`, with the
// snippet of each. Ordered through FTS5's rank column, pinned to bm25 with equal column weights:
// the same scores and order, but FTS5 sorts the matches itself and hands on their positions, so
// the LIMIT stops the statement after 100 rows and only those get a snippet and a `notes`
// lookup. Ordered by the bm25 expression instead, SQLite builds the snippet and joins the row of
// every match before its own sort (three to four times slower at 50,000 notes).
constexpr const char* kSearchSql =
    "SELECT n.id, n.path, n.title,\n"
    "       snippet(notes_fts, 1, char(1), char(2), '…', 12) AS snip\n"
    "FROM notes_fts\n"
    "JOIN notes n ON n.rowid = notes_fts.rowid\n"
    "WHERE notes_fts MATCH ?1 AND rank MATCH 'bm25()'\n"
    "ORDER BY rank\n"
    "LIMIT 100";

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
  auto statement = db.prepare(kSearchSql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  statement->bind(1, expression);
  return collect_rows(*statement, escape_search_snippet);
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

#include "index/search.h"

#include "json/writer.h"

namespace tavlen::index {

namespace {

constexpr const char* kSearchSql =
    "SELECT n.id, n.path, n.title,\n"
    "                    snippet(notes_fts, 1, char(1), char(2), '…', 12) AS snip\n"
    "             FROM notes_fts\n"
    "             JOIN notes n ON n.rowid = notes_fts.rowid\n"
    "             WHERE notes_fts MATCH ?1\n"
    "             ORDER BY bm25(notes_fts)\n"
    "             LIMIT 100";

}  // namespace

std::string search_match_expression(std::string_view query) {
  std::string expression;
  for (const std::string& term : build_search_terms(query)) {
    if (!expression.empty()) expression += " AND ";
    expression += term;
  }
  return expression;
}

std::expected<std::vector<SearchHit>, std::string> search_note_text(Connection& db,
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

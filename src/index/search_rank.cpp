#include "index/search_rank.h"

#include <algorithm>
#include <cmath>

namespace tavlen::index {

namespace {

constexpr const char* kRankFunction = "tavlen_search_rank";
constexpr const char* kRankPointer = "tavlen_search_rank";

struct RankedRow {
  double score;
  std::int64_t rowid;
};

// bm25 order: the lower score first, of equal scores the lower rowid.
bool ranks_before(const RankedRow& a, const RankedRow& b) {
  return a.score < b.score || (a.score == b.score && a.rowid < b.rowid);
}

// The state of one ranking pass, handed to the function through a bound pointer.
struct RankPass {
  std::size_t limit = 0;
  const std::set<std::int64_t>* skipped = nullptr;
  bool started = false;
  double average_length = 0;
  std::vector<double> idf;        // per phrase, as bm25 weighs it
  std::vector<double> frequency;  // per phrase, the current row's instances
  std::vector<int> last_offset;   // per column, the current row's last matched token
  std::vector<RankedRow> kept;    // a heap by ranks_before: the worst kept row in front
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* count) {
  ++*static_cast<std::int64_t*>(count);
  return SQLITE_OK;
}

// The table's average row length and each phrase's inverse document frequency, computed as
// FTS5's bm25 computes them, with its floor for phrases in more than half the rows.
int start_pass(const Fts5ExtensionApi* api, Fts5Context* fts, RankPass& pass) {
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  pass.average_length = static_cast<double>(tokens) / static_cast<double>(rows);
  int phrases = api->xPhraseCount(fts);
  for (int i = 0; i < phrases; ++i) {
    sqlite3_int64 hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_row);
    if (rc != SQLITE_OK) return rc;
    double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    pass.idf.push_back(idf);
  }
  pass.frequency.assign(pass.idf.size(), 0.0);
  pass.last_offset.assign(static_cast<std::size_t>(api->xColumnCount(fts)), -1);
  pass.started = true;
  return SQLITE_OK;
}

// FTS5's bm25 of the current row for a row length of `length` tokens, written as FTS5 writes it so
// that it rounds the same. It falls as the length grows.
double bm25_score(const RankPass& pass, double length) {
  const double k1 = 1.2;
  const double b = 0.75;
  double score = 0.0;
  for (std::size_t i = 0; i < pass.idf.size(); ++i) {
    score += pass.idf[i] * ((pass.frequency[i] * (k1 + 1.0)) /
                            (pass.frequency[i] + k1 * (1 - b + b * length / pass.average_length)));
  }
  return -1.0 * score;
}

// Called for every matching row in ascending rowid order. A row joins the kept rows when it ranks
// before the worst of them; it is scored with its true length only when its score at the length
// its last matched tokens imply (never more than the true one) would rank before.
void rank_row(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
              sqlite3_value** values) {
  auto* pass = count > 0 ? static_cast<RankPass*>(sqlite3_value_pointer(values[0], kRankPointer))
                         : nullptr;
  if (!pass) {
    sqlite3_result_error(context, "tavlen_search_rank: no ranking pass", -1);
    return;
  }
  int rc = pass->started ? SQLITE_OK : start_pass(api, fts, *pass);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(context, rc);
    return;
  }
  sqlite3_result_int(context, 0);
  std::int64_t rowid = api->xRowid(fts);
  if (pass->skipped->contains(rowid)) return;

  std::fill(pass->last_offset.begin(), pass->last_offset.end(), -1);
  for (std::size_t i = 0; i < pass->idf.size(); ++i) {
    Fts5PhraseIter iter;
    int column = 0;
    int offset = 0;
    double instances = 0;
    rc = api->xPhraseFirst(fts, static_cast<int>(i), &iter, &column, &offset);
    if (rc != SQLITE_OK) {
      sqlite3_result_error_code(context, rc);
      return;
    }
    for (; column >= 0; api->xPhraseNext(fts, &iter, &column, &offset)) {
      instances += 1.0;
      int& last = pass->last_offset[static_cast<std::size_t>(column)];
      last = std::max(last, offset);
    }
    pass->frequency[i] = instances;
  }

  bool full = pass->kept.size() >= pass->limit;
  if (full) {
    int least = 0;
    for (int last : pass->last_offset) least += last + 1;
    // Rows come in ascending rowid, so a row whose best reachable score only equals the worst
    // kept one ranks after it.
    if (!(bm25_score(*pass, least) < pass->kept.front().score)) return;
  }
  int length = 0;
  rc = api->xColumnSize(fts, -1, &length);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(context, rc);
    return;
  }
  RankedRow row{bm25_score(*pass, static_cast<double>(length)), rowid};
  if (!full) {
    pass->kept.push_back(row);
    std::push_heap(pass->kept.begin(), pass->kept.end(), ranks_before);
  } else if (ranks_before(row, pass->kept.front())) {
    std::pop_heap(pass->kept.begin(), pass->kept.end(), ranks_before);
    pass->kept.back() = row;
    std::push_heap(pass->kept.begin(), pass->kept.end(), ranks_before);
  }
}

}  // namespace

std::expected<void, base::Failure> register_search_rank(base::Connection& db) {
  fts5_api* api = nullptr;
  {
    auto query = db.prepare("SELECT fts5(?1)");
    if (!query) return std::unexpected(query.error());
    query->bind_pointer(1, &api, "fts5_api_ptr");
    if (auto row = query->step(); !row) return std::unexpected(row.error());
  }
  if (!api || api->iVersion < 2) return std::unexpected(base::Failure{"FTS5 is not available"});
  if (api->xCreateFunction(api, kRankFunction, nullptr, rank_row, nullptr) != SQLITE_OK) {
    return std::unexpected(db.last_failure());
  }
  return {};
}

std::expected<std::vector<std::int64_t>, base::Failure> rank_search_matches(
    base::Connection& db, const std::string& expression, std::size_t limit,
    const std::set<std::int64_t>& skipped) {
  RankPass pass;
  pass.limit = limit;
  pass.skipped = &skipped;
  pass.kept.reserve(limit);
  {
    auto query = db.prepare(
        "SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?1 AND tavlen_search_rank(notes_fts, ?2)");
    if (!query) return std::unexpected(query.error());
    query->bind(1, expression).bind_pointer(2, &pass, kRankPointer);
    for (;;) {
      auto row = query->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
    }
  }
  std::sort_heap(pass.kept.begin(), pass.kept.end(), ranks_before);
  std::vector<std::int64_t> rowids;
  rowids.reserve(pass.kept.size());
  for (const RankedRow& row : pass.kept) rowids.push_back(row.rowid);
  return rowids;
}

}  // namespace tavlen::index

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
  // A query of one phrase ranks by the phrase's weight times a term of the row, so the pass can
  // rank by that term alone (weight 1) and count the phrase's rows as it goes, instead of asking
  // for them first; the weight is applied at the end (see `weigh_one_phrase`).
  bool weigh_at_end = false;
  bool started = false;
  sqlite3_int64 table_rows = 0;
  sqlite3_int64 matched_rows = 0;
  double average_length = 0;
  // Scores (at weight 1) of rows that were left out: the two best distinct exact ones, and the
  // best bound of a row left out on its bound.
  double out_best = 0;
  double out_second = 0;
  double out_bound = 0;
  int out_count = 0;
  bool out_bounded = false;
  std::vector<double> idf;        // per phrase, as bm25 weighs it
  std::vector<double> frequency;  // per phrase, the current row's instances
  std::vector<int> last_offset;   // per column, the current row's last matched token
  std::vector<RankedRow> kept;    // a heap by ranks_before: the worst kept row in front
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* count) {
  ++*static_cast<std::int64_t*>(count);
  return SQLITE_OK;
}

// FTS5's weight of a phrase found in `hits` of the table's `rows` rows.
double phrase_idf(sqlite3_int64 rows, sqlite3_int64 hits) {
  double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  if (idf <= 0.0) idf = 1e-6;
  return idf;
}

// The table's average row length and each phrase's inverse document frequency, computed as
// FTS5's bm25 computes them, with its floor for phrases in more than half the rows.
int start_pass(const Fts5ExtensionApi* api, Fts5Context* fts, RankPass& pass) {
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  pass.table_rows = rows;
  pass.average_length = static_cast<double>(tokens) / static_cast<double>(rows);
  int phrases = api->xPhraseCount(fts);
  if (pass.weigh_at_end && phrases == 1) {
    pass.idf.push_back(1.0);
    phrases = 0;
  } else {
    pass.weigh_at_end = false;
  }
  for (int i = 0; i < phrases; ++i) {
    sqlite3_int64 hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_row);
    if (rc != SQLITE_OK) return rc;
    pass.idf.push_back(phrase_idf(rows, hits));
  }
  pass.frequency.assign(pass.idf.size(), 0.0);
  pass.last_offset.assign(static_cast<std::size_t>(api->xColumnCount(fts)), -1);
  pass.started = true;
  return SQLITE_OK;
}

// Notes a row left out of the kept ones by its exact score or by its bound.
void leave_out(RankPass& pass, double score, bool bound) {
  if (!pass.weigh_at_end) return;
  if (bound) {
    pass.out_bound = pass.out_bounded ? std::min(pass.out_bound, score) : score;
    pass.out_bounded = true;
  } else if (pass.out_count == 0 || score < pass.out_best) {
    if (pass.out_count > 0) pass.out_second = pass.out_best;
    pass.out_best = score;
    pass.out_count = std::min(pass.out_count + 1, 2);
  } else if (score > pass.out_best && (pass.out_count == 1 || score < pass.out_second)) {
    pass.out_second = score;
    pass.out_count = 2;
  }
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
  ++pass->matched_rows;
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
    double bound = bm25_score(*pass, least);
    if (!(bound < pass->kept.front().score)) return leave_out(*pass, bound, true);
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
    leave_out(*pass, pass->kept.back().score, false);
    pass->kept.back() = row;
    std::push_heap(pass->kept.begin(), pass->kept.end(), ranks_before);
  } else {
    leave_out(*pass, row.score, false);
  }
}

// The kept rows of a one-phrase pass given their weight, in bm25 order; false when the weight
// could make a row left out rank with the kept ones. Scores at weight 1 are `-h`, bm25 is
// `-(idf * h)`: the order holds, but rounding can make two values of h give one score, where the
// lower rowid then goes first. The answer stands when no left-out row can reach the worst kept
// score that way, and no kept row reaches it from above while an equal left-out row exists.
bool weigh_one_phrase(RankPass& pass) {
  double idf = phrase_idf(pass.table_rows, pass.matched_rows);
  auto weighed = [&](double unweighted) { return -1.0 * (0.0 + idf * (-1.0 * unweighted)); };
  double worst_unweighted = pass.kept.front().score;
  for (const RankedRow& row : pass.kept) worst_unweighted = std::max(worst_unweighted, row.score);
  double worst = weighed(worst_unweighted);
  bool tie_out = false;
  for (int i = 0; i < pass.out_count; ++i) {
    double out = i == 0 ? pass.out_best : pass.out_second;
    if (out == worst_unweighted) {
      tie_out = true;
    } else if (!(weighed(out) > worst)) {
      return false;
    }
    if (out > worst_unweighted) break;  // the second can only be worse still
  }
  if (pass.out_bounded && !(pass.out_bound > worst_unweighted && weighed(pass.out_bound) > worst)) {
    return false;
  }
  for (RankedRow& row : pass.kept) {
    double unweighted = row.score;
    row.score = weighed(unweighted);
    if (tie_out && unweighted != worst_unweighted && row.score == worst) return false;
  }
  return true;
}

}  // namespace

std::expected<void, base::Failure> register_search_rank(base::Connection& db) {
  return db.create_fts5_function(kRankFunction, rank_row);
}

std::expected<std::vector<std::int64_t>, base::Failure> rank_search_matches(
    base::Connection& db, const std::string& expression, std::size_t limit,
    const std::set<std::int64_t>& skipped) {
  if (limit == 0) return std::vector<std::int64_t>{};
  // A one-phrase query is first ranked with its weight applied at the end; in the rare case that
  // the weight could change the answer, it is ranked again with the weight known from the start.
  for (bool weigh_at_end : {true, false}) {
    RankPass pass;
    pass.limit = limit;
    pass.skipped = &skipped;
    pass.weigh_at_end = weigh_at_end;
    pass.kept.reserve(limit);
    {
      auto query = db.prepare(
          "SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?1 AND tavlen_search_rank(notes_fts, "
          "?2)");
      if (!query) return std::unexpected(query.error());
      query->bind(1, expression).bind_pointer(2, &pass, kRankPointer);
      for (;;) {
        auto row = query->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
      }
    }
    if (pass.weigh_at_end && !pass.kept.empty() && !weigh_one_phrase(pass)) continue;
    std::sort(pass.kept.begin(), pass.kept.end(), ranks_before);
    std::vector<std::int64_t> rowids;
    rowids.reserve(pass.kept.size());
    for (const RankedRow& row : pass.kept) rowids.push_back(row.rowid);
    return rowids;
  }
  return std::vector<std::int64_t>{};
}

}  // namespace tavlen::index

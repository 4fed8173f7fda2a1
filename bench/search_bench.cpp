// Full-text search on a generated vault of 50,000 notes (TAVLEN_BENCH_NOTES to change the count),
// indexed with `index_notes`. Over 1,000 mixed queries drawn from the vault itself (whole words,
// word pairs, titles, short prefixes of one to three letters, rare words, words with punctuation,
// words no note holds), in the same run:
//  - `search_note_text` as `search_notes` runs it: latency p50, p95, p99 and max, per kind of
//    query and over all;
//  - the plain statement ordered by the bm25 expression ("bm25 order"): the same hits, with the
//    snippet and join of every match;
//  - the FTS5 floors: the bare MATCH on the same table with the same expression, no snippet, no
//    join, no rank (every matching rowid stepped), and the ranked floor (bm25 order, 100 rowids),
//    both on the index's table and on a copy without the prefix index ("plain");
//  - the floor of an answer with snippets: the bare MATCH above plus FTS5's snippet of the first
//    100 matching rows (rowid order, no rank, no join), since a ranked answer has to visit every
//    match and then make a snippet for each of its hits;
//  - `rg -l -i` over the same folder for a sample of the same queries (every 7th, so every kind
//    is sampled; TAVLEN_BENCH_RG_EVERY to change): its first word as a fixed string. Skipped with a
//    note when rg is not on the PATH;
//  - the process's resident memory before and after the run, and its peak.
// The kinds' table and the row of the table go to standard error.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/sqlite.h"
#include "index/batch.h"
#include "index/index_db.h"
#include "index/search.h"
#include "support/bench_channel.h"
#include "support/spread.h"

extern char** environ;

namespace {

using namespace tavlen;
using bench::Clock;
using bench::Spread;
using bench::spread;
using bench::env_count;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The words of a text: runs of ASCII letters and digits and of bytes outside ASCII.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || b >= 0x80) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

constexpr std::size_t kQueries = 1000;

// The kind of the i-th query of `mixed_queries`.
std::string query_kind(std::size_t i) {
  switch (i % 10) {
    case 0: case 1: case 2: return "word";
    case 3: case 4: return "pair";
    case 5: case 6: return "prefix" + std::to_string(1 + i % 3);
    case 7: return "title";
    case 8: return "rare";
    default: return i % 20 == 9 ? "word's" : "absent";
  }
}

struct Vault : bench::GeneratedChannel {
  Vault() : GeneratedChannel("tavlen-bench") {
    auto opened = index::open_index(root);
    if (!opened) throw std::runtime_error(opened.error());
    db = std::make_unique<index::IndexDb>(std::move(*opened));
    auto outcome = index::index_notes(db->connection, root, paths);
    if (!outcome) throw std::runtime_error(outcome.error());
    // The ranked floor is also measured on a table without the prefix index, as searches ran
    // before it.
    auto plain = db->connection.exec(
        "CREATE VIRTUAL TABLE plain_fts USING fts5(title, body, "
        "tokenize = 'unicode61 remove_diacritics 2');"
        "INSERT INTO plain_fts (rowid, title, body) SELECT rowid, title, body FROM notes_fts");
    if (!plain) throw std::runtime_error(plain.error().text);
    (void)db->connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    queries = mixed_queries();
  }
  ~Vault() { db.reset(); }

  std::vector<std::string> mixed_queries() const {
    std::mt19937_64 random(7);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    auto any_word = [&](std::size_t* note_index = nullptr) {
      for (;;) {
        std::size_t n = pick(notes.size());
        auto words = words_of(notes[n].text);
        if (words.empty()) continue;
        if (note_index) *note_index = n;
        return words[pick(words.size())];
      }
    };
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < notes.size(); i += 97) {
      for (auto& word : words_of(notes[i].text)) distinct.insert(std::move(word));
    }
    std::vector<std::string> vocabulary(distinct.begin(), distinct.end());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kQueries; ++i) {
      switch (i % 10) {
        case 0:
        case 1:
        case 2: out.push_back(any_word()); break;  // one word, common ones most often
        case 3:
        case 4: {  // two words of one note
          std::size_t n = 0;
          std::string first = any_word(&n);
          auto words = words_of(notes[n].text);
          out.push_back(first + " " + words[pick(words.size())]);
          break;
        }
        case 5:
        case 6: {  // short prefixes: one to three letters
          std::string word = any_word();
          out.push_back(word.substr(0, std::min<std::size_t>(word.size(), 1 + i % 3)));
          break;
        }
        case 7: out.push_back(notes[pick(notes.size())].title); break;
        case 8: out.push_back(vocabulary[pick(vocabulary.size())]); break;  // rare words
        default:  // punctuation, and words no note holds
          out.push_back(i % 20 == 9 ? "\"" + any_word() + "'s\"?" : "qzx" + std::to_string(i));
      }
    }
    return out;
  }

  std::unique_ptr<index::IndexDb> db;
  std::vector<std::string> queries;
};

Vault& vault() {
  static Vault instance;
  return instance;
}


// A line of /proc/self/status in MB (VmRSS: resident now, VmHWM: the peak).
double status_mb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return 0;
}

// Steps every row of `sql` bound to the query's match expression (none for a wordless query).
double time_floor(base::Connection& db, const std::string& sql, const std::string& query) {
  auto start = Clock::now();
  std::string expression = index::search_match_expression(query);
  if (expression.empty()) return ms_since(start);
  auto statement = db.prepare(sql);
  if (!statement) throw std::runtime_error(statement.error());
  statement->bind(1, expression);
  for (;;) {
    auto row = statement->step();
    if (!row) throw std::runtime_error(row.error());
    if (!*row) break;
    benchmark::DoNotOptimize(statement->column_int(0));
  }
  return ms_since(start);
}

std::string find_rg() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / "rg";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

// One `rg -l` run over the vault, its output to /dev/null; the wall time in ms.
double time_rg(const std::string& rg, const std::filesystem::path& root, const std::string& word) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string root_text = root.string();
  std::vector<std::string> args = {rg, "-l", "-i", "-F", "-j3", "-e", word, root_text};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, rg.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    throw std::runtime_error("could not start rg");
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double took = ms_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return took;
}

constexpr const char* kBm25OrderSql =
    "SELECT n.id, n.path, n.title, snippet(notes_fts, 1, char(1), char(2), '…', 12) AS snip "
    "FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid WHERE notes_fts MATCH ?1 "
    "ORDER BY bm25(notes_fts) LIMIT 100";
constexpr const char* kFloorSql = "SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?1";
constexpr const char* kSnippetFloorSql =
    "SELECT snippet(notes_fts, 1, char(1), char(2), '…', 12) FROM notes_fts "
    "WHERE notes_fts MATCH ?1 LIMIT 100";
constexpr const char* kRankedFloorSql =
    "SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?1 ORDER BY bm25(notes_fts) LIMIT 100";
// The search as it ran before the ranking pass and the prefix index: FTS5's rank column over a
// table without the prefix index, with snippet and join for the 100 rows.
constexpr const char* kPreviousSql =
    "SELECT n.id, n.path, n.title, snippet(plain_fts, 1, char(1), char(2), '…', 12) AS snip "
    "FROM plain_fts JOIN notes n ON n.rowid = plain_fts.rowid "
    "WHERE plain_fts MATCH ?1 AND rank MATCH 'bm25()' ORDER BY rank LIMIT 100";
constexpr const char* kPlainRankedFloorSql =
    "SELECT rowid FROM plain_fts WHERE plain_fts MATCH ?1 ORDER BY bm25(plain_fts) LIMIT 100";

void BM_SearchMixedQueries(benchmark::State& state) {
  Vault& v = vault();
  base::Connection& db = v.db->connection;
  std::vector<double> search_ms, bm25_ms, floor_ms, ranked_ms, plain_ms, previous_ms, snippet_ms;
  std::size_t hits = 0;
  double rss_before = 0;
  for (auto _ : state) {
    rss_before = status_mb("VmRSS");
    for (std::size_t i = 0; i < v.queries.size(); i += 10) {
      (void)index::search_note_text(db, v.queries[i]);  // warm the page cache
    }
    for (const std::string& query : v.queries) {
      auto start = Clock::now();
      auto found = index::search_note_text(db, query);
      search_ms.push_back(ms_since(start));
      if (!found) {
        state.SkipWithError(found.error().c_str());
        return;
      }
      hits += found->size();
    }
    double rss_after = status_mb("VmRSS");
    state.counters["rss_before_MB"] = rss_before;
    state.counters["rss_after_MB"] = rss_after;
    state.counters["rss_peak_MB"] = status_mb("VmHWM");
    for (const std::string& query : v.queries) {
      bm25_ms.push_back(time_floor(db, kBm25OrderSql, query));
      floor_ms.push_back(time_floor(db, kFloorSql, query));
      snippet_ms.push_back(floor_ms.back() + time_floor(db, kSnippetFloorSql, query));
      ranked_ms.push_back(time_floor(db, kRankedFloorSql, query));
      plain_ms.push_back(time_floor(db, kPlainRankedFloorSql, query));
      previous_ms.push_back(time_floor(db, kPreviousSql, query));
    }
  }

  // rg over a sample of every kind.
  std::string rg = find_rg();
  std::vector<double> rg_ms(v.queries.size(), -1);
  std::size_t every = std::max<std::size_t>(1, env_count("TAVLEN_BENCH_RG_EVERY", 7));
  if (!rg.empty()) {
    for (std::size_t i = 0; i < v.queries.size(); i += every) {
      auto words = words_of(v.queries[i]);
      if (!words.empty()) rg_ms[i] = time_rg(rg, v.root, words.front());
    }
  }

  Spread search = spread(search_ms);
  Spread bm25 = spread(bm25_ms);
  Spread floor = spread(floor_ms);
  Spread with_snippets = spread(snippet_ms);
  Spread ranked = spread(ranked_ms);
  Spread plain = spread(plain_ms);
  Spread previous = spread(previous_ms);
  std::map<std::string, std::vector<std::size_t>> kinds;
  for (std::size_t i = 0; i < v.queries.size(); ++i) kinds[query_kind(i)].push_back(i);
  std::fprintf(stderr,
               "%-8s %5s | %8s %8s %8s %8s | %12s %10s %11s %11s | %3s %8s %8s %12s\n", "kind",
               "count", "p50", "p95", "p99", "max", "snip.fl p50", "bm25 p99", "ranked p99", "plain p99", "rg",
               "rg p50", "rg min", "max/rg (worst)");
  double worst_over_rg = 0;
  std::vector<double> all_rg;
  for (const auto& [kind, members] : kinds) {
    std::vector<double> own, own_bm25, own_ranked, own_plain, own_rg, own_snippet;
    double worst = 0;
    for (std::size_t i : members) {
      own.push_back(search_ms[i]);
      own_bm25.push_back(bm25_ms[i]);
      own_snippet.push_back(snippet_ms[i]);
      own_ranked.push_back(ranked_ms[i]);
      own_plain.push_back(plain_ms[i]);
      if (rg_ms[i] >= 0) {
        own_rg.push_back(rg_ms[i]);
        all_rg.push_back(rg_ms[i]);
        worst = std::max(worst, search_ms[i] / std::max(rg_ms[i], 1e-6));
      }
    }
    worst_over_rg = std::max(worst_over_rg, worst);
    Spread s = spread(own);
    Spread g = spread(own_rg);
    std::fprintf(stderr,
                 "%-8s %5zu | %8.2f %8.2f %8.2f %8.2f | %12.2f %10.2f %11.2f %11.2f | %3zu %8.1f "
                 "%8.1f %5.3f (%.3f)\n",
                 kind.c_str(), members.size(), s.p50, s.p95, s.p99, s.max, spread(own_snippet).p50,
                 spread(own_bm25).p99,
                 spread(own_ranked).p99, spread(own_plain).p99, own_rg.size(), g.p50, g.min,
                 own_rg.empty() ? 0.0 : s.max / std::max(g.min, 1e-6), worst);
  }
  Spread grep = spread(all_rg);
  std::fprintf(stderr,
               "search_notes p50 / p95 / p99 / max (%zu mixed queries): %.2f / %.2f / %.2f / %.2f ms"
               " | baseline: bare FTS5 MATCH + bm25 + LIMIT 100 p99 %.1f ms (without the prefix "
               "index %.1f ms), rg -l -i p50 %.1f ms (min %.1f) | ratio: p50 / floor p50 %.2f, "
               "p99 / bare p99 %.3f, slowest query / its own rg %.3f, max / fastest rg %.3f | "
               "goal: p50 <= 3 ms, p99 <= 150 ms, no query slower than rg\n",
               v.queries.size(), search.p50, search.p95, search.p99, search.max, ranked.p99,
               plain.p99, grep.p50, grep.min, search.p50 / std::max(floor.p50, 1e-6),
               search.p99 / std::max(plain.p99, 1e-6), worst_over_rg,
               all_rg.empty() ? 0.0 : search.max / std::max(grep.min, 1e-6));
  std::fprintf(stderr, "floor of an answer with snippets (bare MATCH + FTS5 snippet of 100 rows) p50 "
               "%.2f ms, bare MATCH alone p50 %.2f ms | ratio: search p50 / this floor p50 %.2f\n",
               with_snippets.p50, floor.p50, search.p50 / std::max(with_snippets.p50, 1e-6));
  std::fprintf(stderr, "before (FTS5 rank without the prefix index) p50 / p95 / p99 / max: %.2f / "
               "%.2f / %.2f / %.2f ms\n", previous.p50, previous.p95, previous.p99, previous.max);
  std::fprintf(stderr, "resident memory: %.0f MB before the search run, %.0f MB after, %.0f MB peak\n",
               rss_before, state.counters["rss_after_MB"].value, state.counters["rss_peak_MB"].value);

  state.counters["queries"] = static_cast<double>(v.queries.size());
  state.counters["mean_hits"] = static_cast<double>(hits) / static_cast<double>(v.queries.size());
  state.counters["p50_ms"] = search.p50;
  state.counters["p95_ms"] = search.p95;
  state.counters["p99_ms"] = search.p99;
  state.counters["max_ms"] = search.max;
  state.counters["bm25_order_p99_ms"] = bm25.p99;
  state.counters["floor_p50_ms"] = floor.p50;
  state.counters["snippet_floor_p50_ms"] = with_snippets.p50;
  state.counters["ranked_p99_ms"] = ranked.p99;
  state.counters["plain_ranked_p99_ms"] = plain.p99;
  state.counters["p99_x_plain_ranked"] = search.p99 / std::max(plain.p99, 1e-6);
  if (rg.empty()) {
    state.SetLabel("rg not found on the PATH: the rg figures are skipped");
    return;
  }
  state.counters["rg_p50_ms"] = grep.p50;
  state.counters["worst_query_x_rg"] = worst_over_rg;
}
BENCHMARK(BM_SearchMixedQueries)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

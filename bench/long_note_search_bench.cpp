// Full-text search in a channel of long notes: 40 changelog-like notes of ~0.7 MB in which a common
// word stands ~9,000 times each, and 200 short notes, indexed with `index_notes`. For the queries
// "node", "fixed node" and "stream buffer", what a person waits for from Enter to the answer:
// `search_note_text` as `search_notes` runs it, beside its anchor measured alternately in the same
// run, the plain statement (every match joined to `notes`, `ORDER BY bm25(notes_fts) LIMIT 100`,
// FTS5's `snippet()` of the body). Each is timed on its first run after the index is opened (a
// person searches once); the row shows the worse query. Every snippet of the
// answer is compared with the statement's: the count of identical ones is printed beside the count
// of hits. Goal: 20 times faster than the statement, every snippet identical.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/sqlite.h"
#include "index/batch.h"
#include "index/index_db.h"
#include "index/search.h"
#include "support/bench_channel.h"

namespace {

using namespace tavlen;
using bench::Clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A changelog of `bytes`: release headings and entries, most of which name a node.
std::string changelog(std::mt19937& random, std::size_t bytes) {
  const char* const verbs[] = {"fixed", "added", "removed", "changed", "improved"};
  const char* const things[] = {"node", "node", "node", "stream", "buffer", "parser", "cache", "index"};
  const char* const tails[] = {"handling", "on reload", "when empty", "for large files", "in the tree"};
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::string text = "# Changelog\n\n";
  for (int release = 1; text.size() < bytes; ++release) {
    text += "## 1." + std::to_string(release / 10) + "." + std::to_string(release % 10) + "\n\n";
    for (int entry = 0; entry < 12 && text.size() < bytes; ++entry) {
      text += std::string("- ") + verbs[pick(5)] + " " + things[pick(8)] + " " + things[pick(8)] + " " +
              tails[pick(5)] + ".\n";
    }
    text += "\n";
  }
  return text;
}

struct LongNotes {
  LongNotes() {
    temp = bench::make_temp_folder("tavlen-long-search");
    root = temp / "channel";
    std::filesystem::create_directories(root);
    std::mt19937 random(11);
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 240; ++i) {
      auto path = root / ((i < 40 ? "log/changes-" : "notes/n") + std::to_string(i) + ".md");
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << (i < 40 ? changelog(random, 700'000)
                                     : "A short note on the stream buffer and node " + std::to_string(i) + ".\n");
      paths.push_back(path);
    }
    auto opened = index::open_index(root);
    if (!opened) throw std::runtime_error(opened.error());
    auto outcome = index::index_notes(opened->connection, root, paths);
    if (!outcome) throw std::runtime_error(outcome.error().text);
  }
  ~LongNotes() { std::filesystem::remove_all(temp); }

  std::filesystem::path temp, root;
};

// The plain statement's answer, escaped as the search answers.
std::vector<index::SearchHit> plain_statement(base::Connection& db, const std::string& query) {
  auto statement = db.prepare(
      "SELECT n.id, n.path, n.title, snippet(notes_fts, 1, CAST(X'FE' AS TEXT), CAST(X'FF' AS TEXT), "
      "'\xE2\x80\xA6', 12) AS snip FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid "
      "WHERE notes_fts MATCH ?1 ORDER BY bm25(notes_fts) LIMIT 100");
  if (!statement) throw std::runtime_error(statement.error().text);
  statement->bind(1, index::search_match_expression(query));
  auto hits = index::collect_rows(*statement, index::escape_search_snippet);
  if (!hits) throw std::runtime_error(hits.error());
  return *hits;
}

void BM_LongNoteSearch(benchmark::State& state) {
  bench::quiet_logging();
  LongNotes channel;
  double worst_own = 0, worst_anchor = 0;
  std::size_t hits = 0, identical = 0;
  std::fprintf(stderr, "%-15s %12s %14s %7s %6s %10s\n", "query", "search ms", "statement ms", "ratio",
               "hits", "identical");
  for (auto _ : state) {
    for (const std::string query : {"node", "fixed node", "stream buffer"}) {
      double own = 0, anchor = 0;
      std::vector<index::SearchHit> answer, expected;
      // Alternately, each on a freshly opened index: the program, then the statement.
      {
        auto db = index::open_index(channel.root);
        if (!db) throw std::runtime_error(db.error());
        auto begin = Clock::now();
        auto found = index::search_note_text(db->connection, query);
        own = ms_since(begin);
        if (!found) throw std::runtime_error(found.error());
        answer = std::move(*found);
      }
      {
        auto db = index::open_index(channel.root);
        if (!db) throw std::runtime_error(db.error());
        auto begin = Clock::now();
        expected = plain_statement(db->connection, query);
        anchor = ms_since(begin);
      }
      std::size_t same = 0;
      for (const auto& hit : answer) {
        auto match = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.id == hit.id; });
        if (match != expected.end() && match->snippet == hit.snippet) ++same;
      }
      std::fprintf(stderr, "%-15s %12.1f %14.1f %7.1f %6zu %10zu\n", query.c_str(), own, anchor,
                   anchor / std::max(own, 1e-6), answer.size(), same);
      if (own > worst_own) {
        worst_own = own;
        worst_anchor = anchor;
      }
      hits += answer.size();
      identical += same;
    }
  }
  std::fprintf(stderr,
               "search in a channel of long notes, worst of the three queries: %.1f ms | anchor: the plain "
               "statement %.1f ms | ratio: %.1fx faster | snippets identical to the statement's: %zu of %zu "
               "| goal: >= 20x faster, all identical\n",
               worst_own, worst_anchor, worst_anchor / std::max(worst_own, 1e-6), identical, hits);
  state.counters["worst_ms"] = worst_own;
  state.counters["statement_ms"] = worst_anchor;
  state.counters["identical"] = static_cast<double>(identical);
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_LongNoteSearch)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// The index on a generated vault of 50,000 notes (TAVLEN_BENCH_NOTES to change the count):
//  - upserting every note in one batch (the import road), notes per second, printed beside a plain
//    bulk insert of the same texts into a bare FTS5 table in the same run (the floor), with the
//    database size;
//  - one save in that channel (re-read, upsert, re-resolution, commit) and the re-resolution alone,
//    time per save.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/sqlite.h"
#include "index/batch.h"
#include "index/index_db.h"
#include "index/reresolve.h"
#include "support/bench_channel.h"

namespace {

using namespace tavlen;
using bench::Clock;
using bench::seconds_since;

std::uintmax_t index_bytes(const std::filesystem::path& context) {
  std::uintmax_t total = 0;
  for (const char* name : {"index.sqlite", "index.sqlite-wal"}) {
    std::error_code error;
    auto size = std::filesystem::file_size(context / name, error);
    if (!error) total += size;
  }
  return total;
}

struct Vault : bench::GeneratedChannel {
  Vault() : GeneratedChannel("tavlen-bench") {}
  ~Vault() { db.reset(); }

  // A fresh index of the whole vault, kept open for the save benchmarks.
  double index_all() {
    db.reset();
    std::filesystem::remove_all(root / ".context");
    auto opened = index::open_index(root);
    if (!opened) throw std::runtime_error(opened.error());
    db = std::make_unique<index::IndexDb>(std::move(*opened));
    auto start = Clock::now();
    auto outcome = index::index_notes(db->connection, root, paths);
    double took = seconds_since(start);
    if (!outcome) throw std::runtime_error(outcome.error());
    if (!outcome->failed.empty()) throw std::runtime_error(outcome->failed.front().message);
    (void)db->connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return took;
  }

  base::Connection& indexed() {
    if (!db) index_all();
    return db->connection;
  }

  std::unique_ptr<index::IndexDb> db;
};

Vault& vault() {
  static Vault instance;
  return instance;
}

void BM_UpsertVault(benchmark::State& state) {
  Vault& v = vault();
  double index_seconds = 0;
  double floor_seconds = 0;
  for (auto _ : state) {
    index_seconds = v.index_all();
    state.SetIterationTime(index_seconds);
    floor_seconds = bench::bare_fts_insert(v.temp / "bare-fts.sqlite", v.notes);
  }
  double n = static_cast<double>(v.notes.size());
  state.counters["notes"] = n;
  state.counters["notes_per_s"] = n / index_seconds;
  state.counters["floor_notes_per_s"] = n / floor_seconds;
  state.counters["floor_ratio"] = index_seconds / floor_seconds;
  state.counters["db_MB"] = static_cast<double>(index_bytes(v.root / ".context")) / 1048576.0;
  state.counters["floor_db_MB"] =
      static_cast<double>(std::filesystem::file_size(v.temp / "bare-fts.sqlite")) / 1048576.0;
  auto count = [&](const char* sql) {
    auto query = v.db->connection.prepare(sql);
    (void)query->step();
    return static_cast<double>(query->column_int(0));
  };
  state.counters["links"] = count("SELECT count(*) FROM links");
  state.counters["unresolved"] = count("SELECT count(*) FROM links WHERE dst_note_id IS NULL");
}
BENCHMARK(BM_UpsertVault)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// One save: the note's file changes (a word and a link more) and the save's index step runs.
void BM_SaveOneNote(benchmark::State& state) {
  Vault& v = vault();
  base::Connection& db = v.indexed();
  std::size_t i = 0;
  for (auto _ : state) {
    std::size_t pick = (i * 7919) % v.notes.size();
    const auto& note = v.notes[pick];
    std::string text = note.text + "\nedit " + std::to_string(i) + " [[" +
                       v.notes[(pick + 1) % v.notes.size()].title + "]]\n";
    state.PauseTiming();
    {
      std::FILE* out = std::fopen(v.paths[pick].c_str(), "wb");
      std::fwrite(text.data(), 1, text.size(), out);
      std::fclose(out);
    }
    state.ResumeTiming();
    if (auto done = index::index_created_note(db, v.root, v.paths[pick]); !done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
    ++i;
  }
  state.counters["ms_per_save"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveOneNote)->Iterations(50)->Unit(benchmark::kMillisecond);

// The re-resolution step of one save alone (inside a transaction that is rolled back).
void BM_ReresolveAfterSave(benchmark::State& state) {
  Vault& v = vault();
  base::Connection& db = v.indexed();
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = v.notes[(i * 104729) % v.notes.size()].path;
    auto id_query = db.prepare("SELECT id FROM notes WHERE path = ?1");
    id_query->bind(1, path);
    (void)id_query->step();
    std::vector<std::string> touched = {id_query->column_text(0)};
    auto transaction = base::Transaction::begin(db);
    state.ResumeTiming();
    if (auto done = index::reresolve_links(db, touched); !done) {
      state.SkipWithError(done.error().text.c_str());
      break;
    }
    ++i;
  }
}
BENCHMARK(BM_ReresolveAfterSave)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

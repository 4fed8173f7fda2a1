// The index rebuild on a generated channel of 50,000 notes (TAVLEN_BENCH_NOTES to change the count):
//  - cold: a fresh index, every note read, parsed and written, links resolved once; beside it in the
//    same run a plain bulk insert of the same texts into a bare FTS5 table (the floor);
//  - warm: the index closed and opened again, nothing changed on disk; beside it a bare walk of the
//    folder with one status read per entry (the floor of any rebuild that must look at every file);
//  - a reopen after one note was edited while the channel was closed (one note written, every link
//    re-resolved once);
//  - one save at 50k: the note's file changes (a word and a link more), then the save's index step
//    (upsert, re-resolution, commit); beside it the same save with the re-resolution revisiting every
//    unresolved link over every note, as it would without the connection's key tables.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/sqlite.h"
#include "index/batch.h"
#include "index/index_db.h"
#include "index/index_log.h"
#include "index/rebuild.h"
#include "platform/walk.h"
#include "support/bench_channel.h"

namespace {

using namespace tavlen;
using bench::Clock;
using bench::seconds_since;

struct Vault : bench::GeneratedChannel {
  Vault() : GeneratedChannel("tavlen-rebuild") {
    // The rebuild's Info lines would flood the output.
    index::set_index_log_sink([](index::LogLevel, std::string_view) {});
  }
  ~Vault() {
    db.reset();
    index::set_index_log_sink({});
  }

  void open() {
    db.reset();
    auto opened = index::open_index(root);
    if (!opened) throw std::runtime_error(opened.error());
    db = std::make_unique<index::IndexDb>(std::move(*opened));
  }
  // Opens the index (fresh when `fresh`) and rebuilds it; answers the seconds both took.
  double open_and_rebuild(bool fresh) {
    db.reset();
    if (fresh) std::filesystem::remove_all(root / ".context");
    auto start = Clock::now();
    open();
    if (auto done = index::rebuild(*db, root); !done) throw std::runtime_error(done.error());
    double took = seconds_since(start);
    (void)db->connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return took;
  }
  index::IndexDb& rebuilt() {
    if (!db) open_and_rebuild(true);
    return *db;
  }

  std::unique_ptr<index::IndexDb> db;
};

Vault& vault() {
  static Vault instance;
  return instance;
}

// Every entry of the folder with one status read each; answers the seconds and the files seen.
double bare_walk(const std::filesystem::path& root, std::size_t& files) {
  files = 0;
  platform::WalkOptions options;
  options.with_status = true;
  auto start = Clock::now();
  platform::walk_folder(root, options, [&](const platform::WalkEntry& entry) {
    if (entry.name.starts_with(".")) return platform::WalkStep::SkipChildren;
    if (entry.kind == platform::EntryKind::File) ++files;
    return platform::WalkStep::Continue;
  });
  return seconds_since(start);
}

void BM_ColdRebuild(benchmark::State& state) {
  Vault& v = vault();
  double rebuild_seconds = 0;
  double floor_seconds = 0;
  for (auto _ : state) {
    rebuild_seconds = v.open_and_rebuild(true);
    state.SetIterationTime(rebuild_seconds);
    floor_seconds = bench::bare_fts_insert(v.temp / "bare-fts.sqlite", v.notes);
  }
  state.counters["notes"] = static_cast<double>(v.notes.size());
  state.counters["rebuild_s"] = rebuild_seconds;
  state.counters["floor_fts_s"] = floor_seconds;
  state.counters["floor_ratio"] = rebuild_seconds / floor_seconds;
  std::printf("cold rebuild of %zu notes: %.2f s; bare FTS5 insert of the same texts %.2f s; "
              "ratio %.2f\n",
              v.notes.size(), rebuild_seconds, floor_seconds, rebuild_seconds / floor_seconds);
}
BENCHMARK(BM_ColdRebuild)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_WarmReopen(benchmark::State& state) {
  Vault& v = vault();
  v.rebuilt();
  double reopen_seconds = 0;
  double walk_seconds = 0;
  std::size_t files = 0;
  for (auto _ : state) {
    reopen_seconds = v.open_and_rebuild(false);
    state.SetIterationTime(reopen_seconds);
    walk_seconds = bare_walk(v.root, files);
  }
  state.counters["reopen_ms"] = reopen_seconds * 1000;
  state.counters["floor_walk_ms"] = walk_seconds * 1000;
  state.counters["floor_ratio"] = reopen_seconds / walk_seconds;
  std::printf("warm reopen (open + rebuild, nothing changed) of %zu notes: %.0f ms; bare walk with "
              "status of %zu files %.0f ms; ratio %.2f\n",
              v.notes.size(), reopen_seconds * 1000, files, walk_seconds * 1000,
              reopen_seconds / walk_seconds);
}
BENCHMARK(BM_WarmReopen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A reopen after one note was edited while the channel was closed: the rebuild writes that note
// and re-resolves every link once.
void BM_ReopenAfterOneEdit(benchmark::State& state) {
  Vault& v = vault();
  v.rebuilt();
  double reopen_seconds = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    v.db.reset();
    std::size_t pick = (i++ * 104729) % v.notes.size();
    std::string text = v.notes[pick].text + "\nedited while closed " + std::to_string(i) + "\n";
    std::FILE* out = std::fopen(v.paths[pick].c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    reopen_seconds = v.open_and_rebuild(false);
    state.SetIterationTime(reopen_seconds);
  }
  state.counters["reopen_ms"] = reopen_seconds * 1000;
  std::printf("reopen after one note was edited while closed, %zu notes: %.0f ms\n", v.notes.size(),
              reopen_seconds * 1000);
}
BENCHMARK(BM_ReopenAfterOneEdit)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One save; with `every_unresolved` the connection is told to revisit every unresolved link over
// every note, as a run without the key tables does.
double save_ms(benchmark::State& state, bool every_unresolved) {
  Vault& v = vault();
  index::IndexDb& db = v.rebuilt();
  std::size_t i = every_unresolved ? 1'000'003 : 0;
  double total = 0;
  for (auto _ : state) {
    std::size_t pick = (i * 7919) % v.notes.size();
    const auto& note = v.notes[pick];
    std::string text = note.text + "\nedit " + std::to_string(i) + " [[" +
                       v.notes[(pick + 1) % v.notes.size()].title + "]]\n";
    {
      std::FILE* out = std::fopen(v.paths[pick].c_str(), "wb");
      std::fwrite(text.data(), 1, text.size(), out);
      std::fclose(out);
    }
    if (every_unresolved) (void)db.connection.exec("UPDATE temp.link_key_state SET revisit_all = 1");
    auto start = Clock::now();
    if (auto done = index::index_created_note(db.connection, v.root, v.paths[pick]); !done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
    double took = seconds_since(start);
    state.SetIterationTime(took);
    total += took;
    ++i;
  }
  return total * 1000 / static_cast<double>(state.iterations());
}

void BM_SaveOneNote(benchmark::State& state) {
  double ms = save_ms(state, false);
  state.counters["ms_per_save"] = ms;
  std::printf("one save at %zu notes: %.2f ms\n", vault().notes.size(), ms);
}
BENCHMARK(BM_SaveOneNote)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_SaveOneNoteRevisitingEveryUnresolvedLink(benchmark::State& state) {
  double ms = save_ms(state, true);
  state.counters["ms_per_save"] = ms;
  std::printf("one save at %zu notes revisiting every unresolved link over every note: %.2f ms\n",
              vault().notes.size(), ms);
}
BENCHMARK(BM_SaveOneNoteRevisitingEveryUnresolvedLink)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The index rebuild on a generated channel of 50,000 notes (TAVLEN_BENCH_NOTES to change the count),
// each figure beside its floor measured in the same run, with the ratio:
//  - cold open to `index-ready`: a fresh index opened and rebuilt, every note read, parsed and
//    written, links resolved once; the floor is a plain insert of the same texts into a bare FTS5
//    table, and beside it the same insert into a table with the index's prefix option. Once on
//    every core this process may use, once pinned to two cores;
//  - warm reopen: the index closed and opened again, nothing changed on disk; the floor is a bare
//    walk of the folder with one status read per entry;
//  - the wait of a search sent right after the open, behind the channel's lock that the rebuild
//    holds, after a cold and after a warm open;
//  - the write-ahead log left beside the index after the cold open;
//  - a reopen after one note was edited while the channel was closed (one note written, the links
//    it can move re-resolved); beside it a re-resolution of every link on the same fresh connection
//    (rolled back), which is what the reopen would add if it revisited every link;
//  - one save at 50k: the note's file changes (a word and a link more), then the save's index step
//    (upsert, re-resolution, commit); beside it the same save with the re-resolution revisiting every
//    unresolved link over every note, as it would without the connection's key tables.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/sqlite.h"
#include "index/batch.h"
#include "index/index_db.h"
#include "index/index_log.h"
#include "index/rebuild.h"
#include "index/reresolve.h"
#include "index/search.h"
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
    // A title word of one note: a search with hits throughout the channel.
    const std::string& title = notes.at(1).title;
    search_words = title.substr(0, title.find(' '));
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
    return seconds_since(start);
  }

  struct OpenTimes {
    double rebuild_s = 0;      // open and rebuild, as the channel's worker runs them
    double search_wait_s = 0;  // from the search's arrival to its taking the lock
    double search_s = 0;       // the search itself, once it holds the lock
  };
  // The open as the channel's worker runs it, holding the channel's lock, with a search sent the
  // moment the worker holds it.
  OpenTimes open_with_search(bool fresh) {
    db.reset();
    if (fresh) std::filesystem::remove_all(root / ".context");
    std::mutex channel_lock;
    std::mutex started_lock;
    std::condition_variable started_signal;
    bool started = false;
    OpenTimes times;
    std::thread worker([&] {
      std::lock_guard hold(channel_lock);
      {
        std::lock_guard signal(started_lock);
        started = true;
      }
      started_signal.notify_all();
      auto start = Clock::now();
      open();
      if (auto done = index::rebuild(*db, root); !done) throw std::runtime_error(done.error());
      times.rebuild_s = seconds_since(start);
    });
    {
      std::unique_lock wait(started_lock);
      started_signal.wait(wait, [&] { return started; });
    }
    auto sent = Clock::now();
    {
      std::lock_guard hold(channel_lock);
      times.search_wait_s = seconds_since(sent);
      auto start = Clock::now();
      auto hits = index::search_note_text(db->connection, search_words);
      if (!hits) throw std::runtime_error(hits.error());
      times.search_s = seconds_since(start);
    }
    worker.join();
    return times;
  }

  // The sizes of the index file and of its write-ahead log, in MB.
  std::pair<double, double> file_sizes_mb() const {
    std::error_code ignored;
    auto size = [&](const char* name) {
      auto bytes = std::filesystem::file_size(root / ".context" / name, ignored);
      return ignored ? 0.0 : static_cast<double>(bytes) / 1e6;
    };
    return {size("index.sqlite"), size("index.sqlite-wal")};
  }

  std::string search_words;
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

// Pins the process to the first `cores` of the cores it may use, until destroyed.
class Pinned {
 public:
  explicit Pinned(int cores) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    }
    sched_setaffinity(0, sizeof some, &some);
  }
  ~Pinned() { sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_;
};

int usable_cores() {
  cpu_set_t cpus;
  sched_getaffinity(0, sizeof cpus, &cpus);
  return CPU_COUNT(&cpus);
}

void cold_open(benchmark::State& state, int cores) {
  Vault& v = vault();
  std::optional<Pinned> pinned;
  if (cores > 0) pinned.emplace(cores);
  const int used = usable_cores();
  double floor_seconds = 0;
  double prefix_floor_seconds = 0;
  Vault::OpenTimes times;
  std::pair<double, double> sizes;
  for (auto _ : state) {
    times = v.open_with_search(true);
    state.SetIterationTime(times.rebuild_s);
    sizes = v.file_sizes_mb();
    floor_seconds = bench::bare_fts_insert(v.temp / "bare-fts.sqlite", v.notes);
    // The index's full-text table has FTS5's prefix option, which the bare table has not.
    prefix_floor_seconds =
        bench::bare_fts_insert(v.temp / "bare-fts.sqlite", v.notes, ", prefix = '1 2 3'");
  }
  const double ratio = times.rebuild_s / floor_seconds;
  state.counters["notes"] = static_cast<double>(v.notes.size());
  state.counters["cores"] = used;
  state.counters["open_s"] = times.rebuild_s;
  state.counters["floor_fts_s"] = floor_seconds;
  state.counters["floor_ratio"] = ratio;
  state.counters["floor_prefix_fts_s"] = prefix_floor_seconds;
  state.counters["search_wait_ms"] = times.search_wait_s * 1000;
  std::printf("cold open to index-ready, %zu notes on %d cores: %.2f s; bare FTS5 insert of the same "
              "texts %.2f s; ratio %.2f (goal <= %.1f)\n",
              v.notes.size(), used, times.rebuild_s, floor_seconds, ratio, used <= 2 ? 2.0 : 1.3);
  std::printf("the same bare insert with the index's prefix option: %.2f s (%.2f the bare insert); "
              "the open is %.2f that\n",
              prefix_floor_seconds, prefix_floor_seconds / floor_seconds,
              times.rebuild_s / prefix_floor_seconds);
  std::printf("search sent right after the cold open: waited %.0f ms behind the rebuild, ran %.1f ms\n",
              times.search_wait_s * 1000, times.search_s * 1000);
  std::printf("after the cold open: index %.1f MB, write-ahead log %.1f MB\n", sizes.first,
              sizes.second);
}

void BM_ColdOpen(benchmark::State& state) { cold_open(state, 0); }
BENCHMARK(BM_ColdOpen)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_ColdOpenOnTwoCores(benchmark::State& state) { cold_open(state, 2); }
BENCHMARK(BM_ColdOpenOnTwoCores)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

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
  Vault::OpenTimes times = v.open_with_search(false);
  state.counters["reopen_ms"] = reopen_seconds * 1000;
  state.counters["floor_walk_ms"] = walk_seconds * 1000;
  state.counters["floor_ratio"] = reopen_seconds / walk_seconds;
  state.counters["search_wait_ms"] = times.search_wait_s * 1000;
  std::printf("warm reopen (open + rebuild, nothing changed) of %zu notes: %.0f ms; bare walk with "
              "status of %zu files %.0f ms; ratio %.2f (goal <= 1.5)\n",
              v.notes.size(), reopen_seconds * 1000, files, walk_seconds * 1000,
              reopen_seconds / walk_seconds);
  std::printf("search sent right after the warm reopen: waited %.0f ms behind the rebuild, ran "
              "%.1f ms\n",
              times.search_wait_s * 1000, times.search_s * 1000);
}
BENCHMARK(BM_WarmReopen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A reopen after one note was edited while the channel was closed: the rebuild writes that note
// and re-resolves the links it can move. Then, on a connection opened afresh as the reopen's was,
// every link re-resolved in a transaction that is rolled back.
void BM_ReopenAfterOneEdit(benchmark::State& state) {
  Vault& v = vault();
  v.rebuilt();
  double reopen_seconds = 0;
  double every_link_seconds = 0;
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
    v.open();
    {
      auto transaction = base::Transaction::begin(v.db->connection);
      if (!transaction) throw std::runtime_error(transaction.error());
      auto start = Clock::now();
      if (auto done = index::reresolve_links(v.db->connection, std::nullopt); !done) {
        throw std::runtime_error(done.error());
      }
      every_link_seconds = seconds_since(start);
    }
  }
  state.counters["reopen_ms"] = reopen_seconds * 1000;
  state.counters["every_link_ms"] = every_link_seconds * 1000;
  std::printf("reopen after one note was edited while closed, %zu notes: %.0f ms; re-resolving "
              "every link on a fresh connection %.0f ms\n",
              v.notes.size(), reopen_seconds * 1000, every_link_seconds * 1000);
}
BENCHMARK(BM_ReopenAfterOneEdit)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One save; with `every_unresolved` the connection is told to revisit every unresolved link over
// every note, as a run without the key tables does.
double save_ms(benchmark::State& state, bool every_unresolved) {
  Vault& v = vault();
  index::IndexDb& db = v.rebuilt();
  // The first save after an open makes the connection's key tables; it is timed on its own, so
  // that each figure below is the save as it runs from then on.
  std::size_t i = every_unresolved ? 1'000'003 : 0;
  auto save = [&](std::size_t n) {
    std::size_t pick = (n * 7919) % v.notes.size();
    std::string text = v.notes[pick].text + "\nedit " + std::to_string(n) + " [[" +
                       v.notes[(pick + 1) % v.notes.size()].title + "]]\n";
    std::FILE* out = std::fopen(v.paths[pick].c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    auto start = Clock::now();
    auto done = index::index_created_note(db.connection, v.root, v.paths[pick]);
    if (!done) throw std::runtime_error(done.error());
    return seconds_since(start);
  };
  const double first_ms = save(i++) * 1000;
  if (!every_unresolved) {
    std::printf("first save after the open (makes the connection's link key tables): %.0f ms\n",
                first_ms);
  }
  double total = 0;
  for (auto _ : state) {
    if (every_unresolved) (void)db.connection.exec("UPDATE temp.link_key_state SET revisit_all = 1");
    double took = save(i++);
    state.SetIterationTime(took);
    total += took;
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

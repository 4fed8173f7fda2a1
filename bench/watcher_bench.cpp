// Outside changes through the whole watcher pipeline (inotify, the batching thread's 150 ms of
// quiet, classification, index batches of 128 under the channel's lock): the time from the last
// outside write to the index holding every changed note's new text, for 1, 100 and 10,000 edited
// notes of a channel of 10,000 notes. Beside it, the baseline: `index_notes` of the same paths
// called directly in the same batches, without the watcher.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/state.h"
#include "index/batch.h"
#include "index/index_db.h"
#include "support/bench_channel.h"
#include "vaults/channel_services.h"

namespace {

namespace fs = std::filesystem;
using namespace tavlen;
using Clock = std::chrono::steady_clock;

constexpr int kNotes = 10000;

// A sink that drops what the channel emits.
class QuietSink final : public vaults::VaultEventSink {
 public:
  using VaultEventSink::VaultEventSink;
  void emit_files_changed(const std::string&, const std::vector<vaults::FileChange>&) override {}
  void emit_index_ready(const vaults::IndexReadyReport&) override {}
  void emit_vault_folder_gone(const std::string&, const std::string&) override {}
};

fs::path note_path(const fs::path& root, int i) {
  return root / ("t" + std::to_string(i % 50)) / ("n" + std::to_string(i) + ".md");
}

void write_note(const fs::path& root, int i, const std::string& round) {
  std::ofstream(note_path(root, i), std::ios::binary | std::ios::trunc)
      << "# " << round << " " << i << "\n\nSee [[n" << (i + 1) % kNotes << "]] and #tag"
      << i % 20 << ".\n";
}

struct Channel {
  Channel() {
    bench::quiet_logging();
    root = bench::make_temp_folder("tavlen-watcher-bench");
    std::vector<fs::path> paths;
    for (int i = 0; i < kNotes; ++i) {
      fs::create_directories(note_path(root, i).parent_path());
      write_note(root, i, "r0");
      paths.push_back(note_path(root, i));
    }
    {
      auto db = index::open_index(root);
      if (!db || !index::index_notes(db->connection, root, paths)) std::exit(1);
    }
    auto started = vaults::start_vault_services(root, root.native(), sink);
    if (!started) std::exit(1);
    services = std::move(*started);
  }
  ~Channel() {
    services.watch.reset();
    services.services.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // How many notes have the title of `round`.
  long count_round(const std::string& round) {
    std::lock_guard hold(services.services->lock);
    auto query = services.services->connection->database()->prepare(
        "SELECT count(*) FROM notes WHERE substr(title, 1, length(?1)) = ?1");
    if (!query) return -1;
    query->bind(1, round + " ");
    auto row = query->step();
    return row && *row ? query->column_int(0) : -1;
  }

  fs::path root;
  std::shared_ptr<vaults::LockedVaultRegistry> registry =
      std::make_shared<vaults::LockedVaultRegistry>();
  std::shared_ptr<QuietSink> sink = std::make_shared<QuietSink>(registry);
  vaults::ServicesStarted services;
  int rounds = 0;
};

Channel& channel() {
  static Channel made;
  return made;
}

void BM_OutsideEditsUntilIndexed(benchmark::State& state) {
  Channel& c = channel();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const std::string round = "r" + std::to_string(++c.rounds);
    for (int i = 0; i < n; ++i) write_note(c.root, i, round);
    const Clock::time_point last_write = Clock::now();
    while (c.count_round(round) < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - last_write).count());
    // Let the watcher's late reports of this round go by before the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_DirectIndexBaseline(benchmark::State& state) {
  Channel& c = channel();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const std::string round = "r" + std::to_string(++c.rounds);
    std::vector<fs::path> paths;
    {
      // The watcher must not index this round itself: its notes are written while it is held off
      // by the lock, and the round's own index calls come first.
      std::lock_guard hold(c.services.services->lock);
      for (int i = 0; i < n; ++i) {
        write_note(c.root, i, round);
        paths.push_back(note_path(c.root, i));
      }
      state.ResumeTiming();
      base::Connection& db = *c.services.services->connection->database();
      for (std::size_t at = 0; at < paths.size(); at += 128) {
        std::vector<fs::path> slice(paths.begin() + static_cast<std::ptrdiff_t>(at),
                                    paths.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(at + 128, paths.size())));
        if (!index::index_notes(db, c.root, slice)) state.SkipWithError("index_notes failed");
      }
      state.PauseTiming();
    }
    // The watcher sees the round's writes afterwards (unchanged notes by then): let it finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(400 + n / 5));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_OutsideEditsUntilIndexed)
    ->Arg(1)->Iterations(20)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutsideEditsUntilIndexed)
    ->Arg(100)->Iterations(10)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutsideEditsUntilIndexed)
    ->Arg(10000)->Iterations(3)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectIndexBaseline)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectIndexBaseline)->Arg(100)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectIndexBaseline)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

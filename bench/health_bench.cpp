// Channel health on a generated channel of 50,000 notes (TAVLEN_BENCH_NOTES to change the count),
// indexed once, each figure beside the bare walk of the same folder measured in the same run
// (one status read per entry, ignored names pruned, nothing else), with the ratio:
//  - `vault_checks`' run: the inventory (one walk and the notes table), every note read whole, the
//    sixteen checks and the trash listing;
//  - `vault_stats`' computation: the inventory, the link, history and tag reads, the index sizes;
//  - the inventory alone, the part both share.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "health/vault_check_report.h"
#include "health/vault_inventory.h"
#include "health/vault_stats.h"
#include "index/index_db.h"
#include "index/index_log.h"
#include "index/rebuild.h"
#include "platform/walk.h"
#include "support/bench_channel.h"
#include "vaults/ignored_folder_names.h"

namespace {

using namespace tavlen;
using bench::Clock;
using bench::seconds_since;

struct Vault : bench::GeneratedChannel {
  Vault() : GeneratedChannel("tavlen-health") {
    index::set_index_log_sink([](index::LogLevel, std::string_view) {});
    auto opened = index::open_index(root);
    if (!opened) throw std::runtime_error(opened.error());
    db = std::make_unique<index::IndexDb>(std::move(*opened));
    if (auto done = index::rebuild(*db, root); !done) throw std::runtime_error(done.error().text);
  }
  ~Vault() {
    db.reset();
    index::set_index_log_sink({});
  }
  std::unique_ptr<index::IndexDb> db;
};

Vault& vault() {
  static Vault v;
  return v;
}

double bare_walk_seconds(const std::filesystem::path& root) {
  auto start = Clock::now();
  std::size_t files = 0;
  platform::WalkOptions options;
  options.with_status = true;
  platform::walk_folder(root, options, [&](const platform::WalkEntry& entry) {
    if (vaults::is_ignored_dir_name(entry.name)) return platform::WalkStep::SkipChildren;
    files += entry.kind == platform::EntryKind::File;
    return platform::WalkStep::Continue;
  });
  benchmark::DoNotOptimize(files);
  return seconds_since(start);
}

template <class Work>
void measure(benchmark::State& state, Work work) {
  Vault& v = vault();
  double walk_s = 0;
  double work_s = 0;
  for (auto _ : state) {
    walk_s += bare_walk_seconds(v.root);
    auto start = Clock::now();
    work(v);
    double s = seconds_since(start);
    work_s += s;
    state.SetIterationTime(s);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["notes"] = static_cast<double>(v.notes.size());
  state.counters["ms"] = work_s / n * 1000;
  state.counters["floor_walk_ms"] = walk_s / n * 1000;
  state.counters["floor_ratio"] = work_s / walk_s;
}

void BM_VaultChecks(benchmark::State& state) {
  measure(state, [](Vault& v) {
    auto report = health::run_vault_checks(v.root, *v.db, {});
    if (!report) throw std::runtime_error(report.error());
    benchmark::DoNotOptimize(report->results.size());
  });
}
BENCHMARK(BM_VaultChecks)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_VaultStats(benchmark::State& state) {
  measure(state, [](Vault& v) {
    auto stats = health::compute_vault_stats(v.root, *v.db, {}, std::nullopt);
    if (!stats) throw std::runtime_error(stats.error());
    benchmark::DoNotOptimize(stats->notes.count);
  });
}
BENCHMARK(BM_VaultStats)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Inventory(benchmark::State& state) {
  measure(state, [](Vault& v) {
    auto inventory = health::collect_vault_inventory(v.root, v.db->connection);
    if (!inventory) throw std::runtime_error(inventory.error());
    benchmark::DoNotOptimize(inventory->notes.size());
  });
}
BENCHMARK(BM_Inventory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

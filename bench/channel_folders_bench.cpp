// Listing the channel folders under a folder: `find_channel_folders` over a tree of 100,000
// folders (100 folders of 999 each, ten of them channels) beside `find DIR -name .context` of the
// same tree in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/bench_channel.h"
#include "support/shell_count.h"
#include "support/spread.h"
#include "vaults/channel_folder_search.h"
#include "vaults/vaults_root_settings.h"

namespace {

using namespace tavlen;
using bench::Clock;
using bench::seconds_since;

constexpr int kTop = 100;
constexpr int kPerTop = 999;  // 100 + 100 * 999 = 100,000 folders
constexpr int kChannels = 10;

struct Tree {
  Tree() : temp(bench::make_temp_folder("tavlen-channel-folders-bench")), root(temp / "tree") {
    bench::quiet_logging();
    for (int t = 0; t < kTop; ++t) {
      const std::filesystem::path top = root / ("top" + std::to_string(t));
      for (int i = 0; i < kPerTop; ++i) std::filesystem::create_directories(top / ("folder" + std::to_string(i)));
    }
    for (int c = 0; c < kChannels; ++c) {
      const auto context = root / ("top" + std::to_string(c * 10)) / "folder500" / ".context";
      std::filesystem::create_directories(context);
      std::ofstream(context / "index.sqlite") << "SQLite format 3";
    }
  }
  ~Tree() {
    std::error_code ignored;
    std::filesystem::remove_all(temp, ignored);
  }
  std::filesystem::path temp;
  std::filesystem::path root;
};

double find_seconds(const std::filesystem::path& folder) {
  return bench::timed_count("find '" + folder.string() + "' -name .context | wc -l", kChannels);
}

void BM_FindChannelFolders100000(benchmark::State& state) {
  Tree tree;
  std::vector<double> walk_ms, find_ms;
  std::size_t found = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    found = vaults::find_channel_folders(tree.root, {}, {}, vaults::kChannelWalkLimit).size();
    double seconds = seconds_since(start);
    state.SetIterationTime(seconds);
    walk_ms.push_back(seconds * 1e3);
    find_ms.push_back(find_seconds(tree.root) * 1e3);
  }
  if (found != kChannels) {
    state.SkipWithError(("found " + std::to_string(found) + " channel folders").c_str());
    return;
  }
  auto walk = bench::spread(walk_ms);
  auto find = bench::spread(find_ms);
  state.counters["walk_p50_ms"] = walk.p50;
  state.counters["walk_p95_ms"] = walk.p95;
  state.counters["find_p50_ms"] = find.p50;
  state.counters["find_ratio"] = walk.p50 / find.p50;
}
BENCHMARK(BM_FindChannelFolders100000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

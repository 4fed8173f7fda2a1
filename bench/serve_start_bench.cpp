// Start of the serve door: from spawning `tavlen --serve` to its printed address line, with a fresh
// home folder per run and no display, median of several runs. Baseline in the same run: a bare
// Beast HTTP server (bare_http_server, built beside this benchmark) that prints its line the same
// way. The ratio is what the program's own start costs: its libraries, the state, the setup hook.
//   TAVLEN_BENCH_STARTS  runs of each (default 15)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bench_channel.h"
#include "support/child_program.h"

namespace {

namespace fs = std::filesystem;
namespace bench = tavlen::bench;

std::vector<double> bare_times;
std::vector<double> serve_times;

void measure(benchmark::State& state, const std::vector<std::string>& args, const char* prefix,
             std::vector<double>& times) {
  if (!fs::exists(args[0])) return state.SkipWithError((args[0] + " was not built").c_str());
  for (auto _ : state) {
    const fs::path home = bench::make_temp_folder("tavlen-serve-start");
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home.string(),
                                          "XDG_CONFIG_HOME=" + (home / "config").string(),
                                          "XDG_DATA_HOME=" + (home / "data").string(),
                                          "XDG_CACHE_HOME=" + (home / "cache").string()};
    const auto begin = bench::Clock::now();
    bench::Child child = bench::start_child(args, env);
    const bool printed = child.pid > 0 && bench::wait_for_line(child, prefix);
    const double seconds = bench::seconds_since(begin);
    bench::stop_child(child);
    std::error_code ec;
    fs::remove_all(home, ec);
    if (!printed) return state.SkipWithError("the program never printed its address line");
    times.push_back(seconds);
    state.SetIterationTime(seconds);
  }
}

fs::path beside_tavlen(const char* name) { return fs::path(TAVLEN_BINARY).parent_path() / name; }

void BM_BareBeastServerStart(benchmark::State& state) {
  measure(state, {beside_tavlen("bare_http_server").string()}, "Bare Beast serves on ", bare_times);
}

void BM_ServeStartToPrintedLine(benchmark::State& state) {
  measure(state, {TAVLEN_BINARY, "--serve"}, "Tavlen serves on ", serve_times);
}

const int kStarts = static_cast<int>(bench::env_count("TAVLEN_BENCH_STARTS", 15));
BENCHMARK(BM_BareBeastServerStart)->UseManualTime()->Iterations(1)->Repetitions(kStarts)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServeStartToPrintedLine)->UseManualTime()->Iterations(1)->Repetitions(kStarts)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!bare_times.empty() && !serve_times.empty()) {
    std::printf("tavlen --serve start to the printed line: median %.1f ms; bare Beast server %.1f ms; ratio %.2f\n",
                bench::median(serve_times) * 1000, bench::median(bare_times) * 1000,
                bench::median(serve_times) / bench::median(bare_times));
  }
  return 0;
}

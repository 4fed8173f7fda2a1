// Pictures and embeds on a generated channel of 50,000 notes (TAVLEN_BENCH_NOTES) and 20,000
// pictures (TAVLEN_BENCH_PICTURES) of 2 KB in 500 folders: `resolve_embeds` of 1,000 targets (one
// walk, one index), the picture census cold (no known rows: every picture read and hashed) and warm
// (every row known: folder listings and status reads only), each beside a bare walk of the same
// tree with a status read per entry, the floor any census or listing pays. Medians of five runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pictures/embed_resolution.h"
#include "pictures/picture_census.h"
#include "platform/walk.h"
#include "support/bench_channel.h"

namespace {

namespace fs = std::filesystem;
using namespace tavlen;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::exit(1);
  std::fclose(file);
}

struct Channel : bench::GeneratedChannel {
  Channel() : bench::GeneratedChannel("tavlen-pictures-bench") {
    const std::size_t pictures = bench::env_count("TAVLEN_BENCH_PICTURES", 20'000);
    std::string bytes(2048, '\0');
    for (std::size_t i = 0; i < pictures; ++i) {
      for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>((i * 131 + b * 7) & 0xff);
      const std::string rel = "media-" + std::to_string(i % 500) + "/picture-" + std::to_string(i) + ".png";
      picture_paths.push_back(rel);
      write_file(root / rel, bytes);
    }
    // Half the targets name a picture by file name, a quarter by folder and name, a quarter nothing.
    for (std::size_t i = 0; i < 1000; ++i) {
      const std::size_t n = (i * 7919) % pictures;
      if (i % 4 < 2) targets.push_back("picture-" + std::to_string(n) + ".png");
      else if (i % 4 == 2) targets.push_back("media-" + std::to_string(n % 500) + "/picture-" + std::to_string(n) + ".png");
      else targets.push_back("missing-" + std::to_string(i) + ".png");
    }
    known = pictures::run_picture_census(root, {}).pictures;
  }
  std::vector<std::string> picture_paths;
  std::vector<std::string> targets;
  std::vector<pictures::Known> known;
};

Channel& channel() {
  static Channel c;  // its folder is removed at exit
  return c;
}

void BM_ResolveEmbeds1000(benchmark::State& state) {
  auto& c = channel();
  for (auto _ : state) benchmark::DoNotOptimize(pictures::resolve_many_embeds(c.root, c.targets));
  state.SetItemsProcessed(state.iterations() * c.targets.size());
}

void BM_CensusCold(benchmark::State& state) {
  auto& c = channel();
  for (auto _ : state) benchmark::DoNotOptimize(pictures::run_picture_census(c.root, {}));
  state.SetItemsProcessed(state.iterations() * c.picture_paths.size());
}

void BM_CensusWarm(benchmark::State& state) {
  auto& c = channel();
  for (auto _ : state) benchmark::DoNotOptimize(pictures::run_picture_census(c.root, c.known));
  state.SetItemsProcessed(state.iterations() * c.picture_paths.size());
}

void BM_BareWalkWithStatus(benchmark::State& state) {
  auto& c = channel();
  for (auto _ : state) {
    std::size_t files = 0;
    platform::walk_folder(c.root, {.with_status = true}, [&](const platform::WalkEntry& e) {
      files += e.kind == platform::EntryKind::File;
      return platform::WalkStep::Continue;
    });
    benchmark::DoNotOptimize(files);
  }
}

BENCHMARK(BM_ResolveEmbeds1000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CensusCold)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CensusWarm)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BareWalkWithStatus)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

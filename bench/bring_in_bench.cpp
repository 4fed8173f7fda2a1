// Checking a folder before it is brought in: `check_bring_in_folder` of a folder of exactly
// 20,000 entries (the most a check walks: 200 folders of 99 files, 5,000 of them notes that the
// text test reads, the most a bring-in takes) beside `find DIR | wc -l` of the same folder in the same run, and the refusal
// of a folder one entry over the limit, which must cost no more than the full check. Also
// `collect_note_hashes` of the same folder beside `sha256sum` of the files it hashes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bring_in/folder_note_hashes.h"
#include "bring_in/folder_verdict.h"
#include "notes/file_types.h"
#include "support/bench_channel.h"
#include "support/shell_count.h"
#include "support/spread.h"

namespace {

using namespace tavlen;
using bench::Clock;
using bench::seconds_since;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 99;  // 200 + 200 * 99 = 20,000 entries

struct Tree {
  explicit Tree(bool one_over) : temp(bench::make_temp_folder("tavlen-bring-in-bench")), root(temp / "outside") {
    bench::quiet_logging();
    for (int f = 0; f < kFolders; ++f) {
      const std::filesystem::path folder = root / ("folder" + std::to_string(f));
      std::filesystem::create_directories(folder);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const char* ext = i % 4 == 1 ? ".md" : (i % 4 == 3 ? ".png" : ".bin");
        std::ofstream(folder / ("file" + std::to_string(i) + ext), std::ios::binary)
            << "# Note " << i << "\nsome words of text\n";
      }
    }
    if (one_over) std::ofstream(root / "one-more.md") << "x";
  }
  ~Tree() {
    std::error_code ignored;
    std::filesystem::remove_all(temp, ignored);
  }
  std::filesystem::path temp;
  std::filesystem::path root;
};

double check_seconds(const std::filesystem::path& folder, bring_in::BringInCheck& answer) {
  bring_in::BringInInputs inputs;
  inputs.folder = folder;
  auto start = Clock::now();
  answer = bring_in::check_bring_in_folder(inputs);
  return seconds_since(start);
}

double find_seconds(const std::filesystem::path& folder) {
  return bench::timed_count("find '" + folder.string() + "' | wc -l", 20'001);
}

void BM_BringInCheck20000(benchmark::State& state) {
  Tree tree(false);
  std::vector<double> check_ms, find_ms;
  bring_in::BringInCheck answer;
  for (auto _ : state) {
    double seconds = check_seconds(tree.root, answer);
    state.SetIterationTime(seconds);
    check_ms.push_back(seconds * 1e3);
    find_ms.push_back(find_seconds(tree.root) * 1e3);
  }
  if (answer.refusal || !answer.census || answer.census->notes != 5'000) {
    state.SkipWithError(answer.refusal.value_or("the census is not the expected one").c_str());
    return;
  }
  auto check = bench::spread(check_ms);
  auto find = bench::spread(find_ms);
  state.counters["check_p50_ms"] = check.p50;
  state.counters["check_p95_ms"] = check.p95;
  state.counters["find_p50_ms"] = find.p50;
  state.counters["find_ratio"] = check.p50 / find.p50;
}
BENCHMARK(BM_BringInCheck20000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_BringInCheckOneOver(benchmark::State& state) {
  Tree tree(true);
  bring_in::BringInCheck answer;
  for (auto _ : state) state.SetIterationTime(check_seconds(tree.root, answer));
  if (!answer.refusal || answer.refusal->find("too large") == std::string::npos) {
    state.SkipWithError("the folder was not refused as too large");
  }
}
BENCHMARK(BM_BringInCheckOneOver)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The notes (i % 4 == 1) and pictures (i % 4 == 3) of the tree: 25 and 24 in each folder.
constexpr std::size_t kHashedFiles = kFolders * 49;

// sha256sum of every note and picture of the tree, the names read from a list written beforehand.
double sha256sum_seconds(const std::filesystem::path& list) {
  return bench::timed_count("xargs -0 sha256sum < '" + list.string() + "' | wc -l", kHashedFiles);
}

void BM_FolderNoteHashes20000(benchmark::State& state) {
  Tree tree(false);
  const std::filesystem::path list = tree.temp / "hashed-files";
  {
    std::ofstream out(list, std::ios::binary);
    for (int f = 0; f < kFolders; ++f) {
      for (int i = 1; i < kFilesPerFolder; i += 2) {
        const std::filesystem::path file =
            tree.root / ("folder" + std::to_string(f)) / ("file" + std::to_string(i) + (i % 4 == 1 ? ".md" : ".png"));
        out << file.string() << '\0';
      }
    }
  }
  const notes::FileTypeList types = *notes::file_types_for_folder(tree.root);
  std::vector<double> hash_ms, sum_ms;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto answer = bring_in::collect_note_hashes(tree.root, bring_in::kCensusEntryLimit, types);
    double seconds = seconds_since(start);
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      return;
    }
    rows = answer->size();
    state.SetIterationTime(seconds);
    hash_ms.push_back(seconds * 1e3);
    sum_ms.push_back(sha256sum_seconds(list) * 1e3);
  }
  if (rows != kHashedFiles + kFolders) {
    state.SkipWithError(("the answer holds " + std::to_string(rows) + " rows").c_str());
    return;
  }
  auto hash = bench::spread(hash_ms);
  auto sum = bench::spread(sum_ms);
  state.counters["hashes_p50_ms"] = hash.p50;
  state.counters["hashes_p95_ms"] = hash.p95;
  state.counters["sha256sum_p50_ms"] = sum.p50;
  state.counters["sha256sum_ratio"] = hash.p50 / sum.p50;
}
BENCHMARK(BM_FolderNoteHashes20000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Atomic writes of a 4 KB note per second, with and without flushing to the disk, and SHA-256
// throughput beside the system's `sha256sum` over the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/atomic_writer.h"
#include "base/sha256.h"

namespace {

using tavlen::base::note_sha256_hex;

constexpr std::size_t kHashBytes = 64 << 20;

std::filesystem::path scratch_folder() {
  static const std::filesystem::path folder = [] {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavlen-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

const std::string& note_4k() {
  static const std::string note = [] {
    std::string text = "# A note of four kilobytes\n\n";
    while (text.size() < 4096) text += "Some ordinary words of a line in a note, with [[a link]].\n";
    text.resize(4096);
    return text;
  }();
  return note;
}

const std::string& hash_input() {
  static const std::string data = [] {
    std::string bytes(kHashBytes, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15u;
    for (char& c : bytes) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>(x);
    }
    return bytes;
  }();
  return data;
}

void BM_AtomicWriteFlushed(benchmark::State& state) {
  auto target = scratch_folder() / "flushed.md";
  for (auto _ : state) {
    auto written = tavlen::base::write_file_atomically(target, note_4k());
    if (!written) state.SkipWithError(written.error().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AtomicWriteFlushed)->UseRealTime();

// The note save's path when it is not asked to be durable: the same steps without any flush.
void BM_AtomicWriteUnflushed(benchmark::State& state) {
  auto folder = scratch_folder();
  auto target = folder / "unflushed.md";
  for (auto _ : state) {
    auto temp = tavlen::base::create_temp_file(folder);
    if (!temp) { state.SkipWithError(temp.error().c_str()); break; }
    auto written = tavlen::base::write_temp_contents(std::move(temp->file), note_4k(), false);
    auto renamed = written ? tavlen::base::rename_temp_over(temp->path, target) : written;
    if (!renamed) { state.SkipWithError(renamed.error().c_str()); break; }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AtomicWriteUnflushed)->UseRealTime();

void BM_Sha256(benchmark::State& state) {
  const std::string& data = hash_input();
  for (auto _ : state) benchmark::DoNotOptimize(note_sha256_hex(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

std::filesystem::path hash_input_file() {
  auto path = scratch_folder() / "hash-input.bin";
  if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary) << hash_input();
  return path;
}

// The system tool over the same bytes (read from the page cache after the first run).
std::string run_sha256sum(const std::filesystem::path& file) {
  std::string command = "sha256sum '" + file.native() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  char line[256] = {};
  std::string out = fgets(line, sizeof line, pipe) ? std::string(line, 64) : std::string();
  pclose(pipe);
  return out;
}

void BM_Sha256sumCommand(benchmark::State& state) {
  auto file = hash_input_file();
  if (run_sha256sum(file) != note_sha256_hex(hash_input())) {
    state.SkipWithError("sha256sum is missing or disagrees");
  }
  for (auto _ : state) benchmark::DoNotOptimize(run_sha256sum(file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHashBytes));
}
BENCHMARK(BM_Sha256sumCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

template <typename F>
double best_seconds(F f) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void print_hash_ratio() {
  auto file = hash_input_file();
  double ours = best_seconds([] { benchmark::DoNotOptimize(note_sha256_hex(hash_input())); });
  double tool = best_seconds([&] { benchmark::DoNotOptimize(run_sha256sum(file)); });
  double mib = static_cast<double>(kHashBytes) / (1 << 20);
  std::printf("SHA-256 of %.0f MiB: note_sha256_hex %.0f MiB/s, sha256sum %.0f MiB/s, ratio %.2f\n",
              mib, mib / ours, mib / tool, tool / ours);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  print_hash_ratio();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(scratch_folder(), ignored);
  return 0;
}

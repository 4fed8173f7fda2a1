// Scrubbed log lines per second for typical messages, against building the same line without
// scrubbing (time stamp, level, tag and a copy of the message) as the baseline of this run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "core/log.h"
#include "core/log_scrub.h"

namespace {

using namespace tavlen::core;

// The name serves twice: it ends the benchmark's registered name, and RatioReporter uses it to
// find the rates again.
struct Message {
  const char* name;
  std::string text;
};

// The benchmarks keep pointers to these elements, so the array has to outlive the run. In
// isolated_names the folder and channel names pass through isolate_text; in path_and_words a path
// and file names stand bare among the words.
const Message kMessages[] = {
    {"plain", "[lifecycle] quit requested; saving 3 notes before exit after 8000 ms"},
    {"isolated_names", "[vault] opened " + isolate_text("/home/ana/Notes/Work") + " as " +
                           isolate_text("Work, 2026") + " (epoch 12)"},
    {"url", "[sync] GET https://ana@sync.example.org:443/v1/orgs/42/docs?since=1700 failed: "
            "timed out"},
    {"path_and_words", "[index] rebuild of /home/ana/Notes/Work found plan.md and README busy "
                       "(attempt 2/3), retrying"},
};

// One constant instant, with a fraction of an eighth of a second, so both sides format the same
// time stamp and no clock is read inside the loops.
LogTime fixed_time() {
  return std::chrono::sys_days(std::chrono::year(2026) / 1 / 5) + std::chrono::hours(9) +
         std::chrono::nanoseconds(125000000);
}

void BM_baseline_line(benchmark::State& state, const Message* message) {
  LogTime time = fixed_time();
  for (auto _ : state) {
    std::string line = "[" + format_log_timestamp(time) + "][INFO] [app] " + message->text;
    benchmark::DoNotOptimize(line);
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

void BM_scrubbed_line(benchmark::State& state, const Message* message) {
  // Fetched once before the loop, so getting the key is not part of the cost per line.
  LogKey key = current_log_key();
  LogTime time = fixed_time();
  for (auto _ : state) {
    std::string line = format_log_record(key, time, LogLevel::info, "desktop_lib::bench",
                                         message->text);
    benchmark::DoNotOptimize(line);
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

// Prints, after the usual table, scrubbed lines per second and the cost against the baseline.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto rate = run.counters.find("lines/s");
      // Keyed by the full benchmark name. Options such as a fixed iteration count add a suffix to
      // that name, and the lookups in Finalize() would then miss.
      if (rate != run.counters.end()) rates_[run.benchmark_name()] = rate->second;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-16s %16s %16s %8s\n", "message", "scrubbed lines/s", "baseline lines/s",
                "ratio");
    for (const Message& message : kMessages) {
      // operator[] yields 0 for a benchmark that did not run, for instance because a filter left
      // it out. The check on scrubbed below then prints a ratio of 0.0 instead of dividing by
      // zero.
      double scrubbed = rates_[std::string("BM_scrubbed_line/") + message.name];
      double baseline = rates_[std::string("BM_baseline_line/") + message.name];
      // The ratio is baseline over scrubbed: 900,000 against 300,000 lines per second prints 3.0,
      // a scrubbed line costing three times as much.
      std::printf("%-16s %16.0f %16.0f %8.1f\n", message.name, scrubbed, baseline,
                  scrubbed > 0 ? baseline / scrubbed : 0.0);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  // Iterating by reference matters: &message must be the address of the array element, as the
  // benchmarks read it later, when this loop is over.
  for (const Message& message : kMessages) {
    benchmark::RegisterBenchmark((std::string("BM_baseline_line/") + message.name).c_str(),
                                 BM_baseline_line, &message);
    benchmark::RegisterBenchmark((std::string("BM_scrubbed_line/") + message.name).c_str(),
                                 BM_scrubbed_line, &message);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // Passing the reporter replaces the library's default console output, and its Finalize() prints
  // the ratio table once the benchmarks have run.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

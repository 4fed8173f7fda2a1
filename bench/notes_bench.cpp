// The note layer on a generated channel of 50,000 notes in 2,000 folders: `list_tree` time and
// answer size beside a bare walk of the same folders (the ratio is what classification, sorting
// and the JSON cost), and `write_note` round trips per second over the serve door (durable and
// not), with a real index database behind it. Medians of five runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "index/index_db.h"
#include "json/record.h"
#include "notes/tree_listing.h"
#include "platform/walk.h"
#include "support/bench_channel.h"
#include "support/serve_client.h"
#include "support/vault_generator.h"

namespace {

namespace fs = std::filesystem;
using namespace tavlen;

struct Channel {
  Channel() {
    bench::quiet_logging();
    root = bench::make_temp_folder("tavlen-notes-bench");
    bench::VaultShape shape;
    shape.mean_words = 120;
    auto notes = bench::generate_vault(shape);
    // 40 top folders of 50 folders each: 2,000 folders holding 25 notes apiece.
    for (std::size_t i = 0; i < notes.size(); ++i) {
      std::size_t folder = i % 2000;
      notes[i].path = "area-" + std::to_string(folder / 50) + "/topic-" + std::to_string(folder) +
                      "/note-" + std::to_string(i) + ".md";
    }
    bench::write_vault(root, notes);
    auto db = index::open_index(root);
    if (!db) std::exit(1);
    bench::register_foreground(app, root.string(), root, std::move(*db));
    door = bench::open_bench_door(app);
  }
  ~Channel() {
    door.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  core::Managed app;
  std::unique_ptr<shell::ServeDoor> door;
};

Channel& channel() {
  static Channel made;
  return made;
}

void BM_ListTree(benchmark::State& state) {
  Channel& c = channel();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string answer = json::write_text(notes::list_vault_tree(c.root));
    bytes = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations());
}

void BM_BareWalk(benchmark::State& state) {
  Channel& c = channel();
  for (auto _ : state) {
    std::size_t entries = 0;
    platform::WalkOptions options;
    options.with_status = true;
    platform::walk_folder(c.root, options, [&](const platform::WalkEntry&) {
      ++entries;
      return platform::WalkStep::Continue;
    });
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations());
}

void write_round_trips(benchmark::State& state, bool durable) {
  Channel& c = channel();
  bench::ServeClient client(c.door->port());
  std::size_t n = 0;
  for (auto _ : state) {
    bench::Request request = client.request(
        "/ipc/write_note", c.door->token(), "application/json",
        std::string("{\"path\":\"area-1/topic-50/edited.md\",\"content\":\"# Edited\\n\\nsave ") +
            std::to_string(++n) + " [[note-7]] #tag\",\"durable\":" + (durable ? "true" : "false") + "}");
    bench::Response response = client.call(request);
    if (response.result() != bench::http::status::ok) {
      state.SkipWithError(response.body().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_WriteNoteOverServe(benchmark::State& state) { write_round_trips(state, false); }
void BM_WriteNoteOverServeDurable(benchmark::State& state) { write_round_trips(state, true); }

BENCHMARK(BM_ListTree)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_WriteNoteOverServe)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_WriteNoteOverServeDurable)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto tree = reporter.medians.find("BM_ListTree");
  auto walk = reporter.medians.find("BM_BareWalk");
  if (tree != reporter.medians.end() && walk != reporter.medians.end() && walk->second > 0)
    std::printf("list_tree median %.1f ms, bare walk %.1f ms, list_tree/walk = %.2f\n", tree->second,
                walk->second, tree->second / walk->second);
  benchmark::Shutdown();
  return 0;
}

// The guarded note save as the page makes it: `write_note` with the hash of the text it last read,
// through the shipped command table (no door in between), on a small channel with a real index
// database. Each round trip reads the note, compares the hash, renames the new text over it and
// indexes it. Not durable and durable, and the file half alone; medians of five runs, printed as
// saves per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <future>

#include "app/commands.h"
#include "app/parts.h"
#include "base/sha256.h"
#include "core/dispatcher.h"
#include "index/index_db.h"
#include "json/reader.h"
#include "json/writer.h"
#include "notes/note_file_writer.h"
#include "support/bench_channel.h"
#include "support/serve_client.h"
#include "support/vault_generator.h"

namespace {

namespace fs = std::filesystem;
using namespace tavlen;

struct SmallChannel {
  SmallChannel() {
    bench::quiet_logging();
    app::install_parts();
    root = bench::make_temp_folder("tavlen-note-save-bench");
    bench::VaultShape shape;
    shape.notes = 200;
    shape.mean_words = 120;
    auto notes = bench::generate_vault(shape);
    for (std::size_t i = 0; i < notes.size(); ++i)
      notes[i].path = "area-" + std::to_string(i % 4) + "/note-" + std::to_string(i) + ".md";
    bench::write_vault(root, notes);
    auto db = index::open_index(root);
    if (!db) std::exit(1);
    bench::register_foreground(app, root.string(), root, std::move(*db));
  }
  ~SmallChannel() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  core::Managed app;
};

SmallChannel& channel() {
  static SmallChannel made;
  return made;
}

// Runs one command through the table and waits for its answer.
core::Answer call(SmallChannel& c, const std::string& name, const std::string& args) {
  std::promise<core::Answer> answered;
  auto answer = answered.get_future();
  core::Call made{name, core::Body::from_json(*json::parse(args)),
                  core::Responder([&](core::Answer a) { answered.set_value(std::move(a)); })};
  core::dispatch_command(app::shipped_commands(), c.app, std::move(made));
  return answer.get();
}

void guarded_saves(benchmark::State& state, bool durable) {
  SmallChannel& c = channel();
  const std::string path = durable ? "area-2/saved-durable.md" : "area-1/saved.md";
  // The text on disk, whose hash each save carries; each run starts from a known one.
  std::string last = "# Saved\n";
  std::string start = "{\"path\":";
  json::append_string(start, path);
  start += ",\"content\":";
  json::append_string(start, last);
  if (core::Answer begun = call(c, "write_note", start + "}"); begun.data != "\"written\"") {
    state.SkipWithError(begun.data.c_str());
    return;
  }
  std::size_t n = 0;
  for (auto _ : state) {
    std::string text = "# Saved\n\nsave " + std::to_string(++n) + " [[note-7]] #tag\n";
    std::string args = "{\"path\":";
    json::append_string(args, path);
    args += ",\"content\":";
    json::append_string(args, text);
    args += ",\"expectedHash\":\"" + base::note_sha256_hex(last) + "\",\"durable\":";
    args += durable ? "true}" : "false}";
    core::Answer answer = call(c, "write_note", args);
    if (answer.kind == core::Answer::Kind::error || answer.data != "\"written\"") {
      state.SkipWithError(answer.data.c_str());
      break;
    }
    last = std::move(text);
  }
  state.SetItemsProcessed(state.iterations());
}

// The file half of the same save alone (no command table, no index): the check, the lock and the
// rename through the note's folder.
void BM_GuardedFileSave(benchmark::State& state) {
  SmallChannel& c = channel();
  std::string last;
  std::size_t n = 0;
  for (auto _ : state) {
    std::string text = "# Saved\n\nsave " + std::to_string(++n) + "\n";
    auto saved = notes::write_note_file(c.root, "area-3/file-only.md", text,
                                        n == 1 ? std::nullopt : std::optional<std::string>(base::note_sha256_hex(last)),
                                        false);
    if (!saved || *saved != notes::WriteOutcome::written) {
      state.SkipWithError(saved ? "changed" : saved.error().c_str());
      break;
    }
    last = std::move(text);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GuardedSave(benchmark::State& state) { guarded_saves(state, false); }
void BM_GuardedSaveDurable(benchmark::State& state) { guarded_saves(state, true); }

BENCHMARK(BM_GuardedFileSave)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_GuardedSave)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_GuardedSaveDurable)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, rate] : reporter.rates)
    if (name.ends_with("_median") && rate > 0)
      std::printf("%s: %.0f saves/s, %.1f us a save\n", name.c_str(), rate, 1e6 / rate);
  benchmark::Shutdown();
  return 0;
}

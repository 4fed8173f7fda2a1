// The note layer on a generated channel of 50,000 notes in 2,000 folders: `list_tree` time and
// answer size beside a bare walk of the same folders (the ratio is what classification, sorting
// and the JSON cost), and `write_note` round trips per second over the serve door (durable and
// not), with a real index database behind it. Medians of five runs.
//
// The 4 KB save: the latency of each of many durable `write_note` calls of a 4 KB note (with the
// expected hash, as the editor sends it) over the serve door, p50 and p99, beside two baselines in
// the same run: an HTTP echo of the same body by a bare Beast server over the same kind of
// connection, and the disk's floor, a bare write + fsync + rename + fsync of the folder of the same
// bytes in the same channel folder.
//   TAVLEN_BENCH_SAVES  calls of each (default 1,000)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/sha256.h"
#include "index/index_db.h"
#include "json/record.h"
#include "json/writer.h"
#include "notes/tree_listing.h"
#include "platform/walk.h"
#include "support/bench_channel.h"
#include "support/echo_server.h"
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

// ---- the 4 KB durable save ----

// A 4 KB note with links and tags; `n` makes each save's text its own.
std::string note_of_4kb(std::size_t n) {
  std::string text = "# Edited " + std::to_string(n) + "\n\n";
  for (std::size_t i = 0; text.size() < 4096 - 64; ++i)
    text += "line " + std::to_string(i) + " of the note links [[note-" + std::to_string(i % 97) + "]] #tag" +
            std::to_string(i % 7) + "\n";
  text.resize(4096, 'x');
  return text;
}

std::string json_text(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

struct Latencies {
  std::vector<double> ms;
  double at(double fraction) const {
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(fraction * sorted.size()))];
  }
};
Latencies save_latencies, echo_latencies, floor_latencies;
const std::size_t kSaves = bench::env_count("TAVLEN_BENCH_SAVES", 1000);

// Runs `once` kSaves times and keeps each call's time; `once` answers false to stop with `failure`.
template <typename Fn>
void time_each(benchmark::State& state, Latencies& into, const char* failure, Fn once) {
  for (auto _ : state) {
    into.ms.clear();
    for (std::size_t i = 0; i < kSaves; ++i) {
      const auto begin = bench::Clock::now();
      if (!once(i)) return state.SkipWithError(failure);
      into.ms.push_back(bench::seconds_since(begin) * 1000);
    }
  }
  state.counters["p50_ms"] = into.at(0.50);
  state.counters["p99_ms"] = into.at(0.99);
}

void BM_WriteNote4KBDurable(benchmark::State& state) {
  Channel& c = channel();
  bench::ServeClient client(c.door->port());
  std::string last;
  time_each(state, save_latencies, "write_note failed", [&](std::size_t i) {
    std::string content = note_of_4kb(i);
    std::string body = "{\"path\":\"area-2/topic-100/saved.md\",\"content\":" + json_text(content);
    if (!last.empty()) body += ",\"expectedHash\":\"" + base::note_sha256_hex(last) + "\"";
    body += ",\"durable\":true}";
    bench::Response response =
        client.call(client.request("/ipc/write_note", c.door->token(), "application/json", std::move(body)));
    last = std::move(content);
    return response.result() == bench::http::status::ok && response.body() == "\"written\"";
  });
}

void BM_HttpEcho4KB(benchmark::State& state) {
  static bench::EchoServer echo;
  bench::ServeClient client(echo.port());
  time_each(state, echo_latencies, "the echo failed", [&](std::size_t i) {
    std::string body = json_text(note_of_4kb(i));
    bench::Response response = client.call(client.request("/echo", "none", "application/json", body));
    return response.result() == bench::http::status::ok && response.body().size() == body.size();
  });
}

// The disk's floor for a durable replace of the same bytes in the same folder.
void BM_BareDurableReplace4KB(benchmark::State& state) {
  Channel& c = channel();
  const fs::path folder = c.root / "area-3";
  const std::string target = (folder / "floor.md").string();
  const std::string temporary = (folder / ".floor.tmp").string();
  time_each(state, floor_latencies, "the bare replace failed", [&](std::size_t i) {
    const std::string content = note_of_4kb(i);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) && ::fsync(fd) == 0;
    ::close(fd);
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    return ok;
  });
}

BENCHMARK(BM_ListTree)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_WriteNoteOverServe)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_WriteNoteOverServeDurable)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_WriteNote4KBDurable)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpEcho4KB)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDurableReplace4KB)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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
  if (!save_latencies.ms.empty() && !echo_latencies.ms.empty() && !floor_latencies.ms.empty()) {
    std::printf("write_note 4 KB durable: p50 %.2f ms, p99 %.2f ms; HTTP echo of 4 KB: p50 %.2f ms, p99 %.2f ms; "
                "bare write+fsync+rename+fsync of the folder: p50 %.2f ms, p99 %.2f ms; "
                "save/echo p50 = %.1f, save/floor p50 = %.2f, save/floor p99 = %.2f\n",
                save_latencies.at(0.5), save_latencies.at(0.99), echo_latencies.at(0.5), echo_latencies.at(0.99),
                floor_latencies.at(0.5), floor_latencies.at(0.99), save_latencies.at(0.5) / echo_latencies.at(0.5),
                save_latencies.at(0.5) / floor_latencies.at(0.5), save_latencies.at(0.99) / floor_latencies.at(0.99));
  }
  benchmark::Shutdown();
  return 0;
}

// Importing a folder of generated notes (20,000 by default; TAVLEN_BENCH_NOTES to change it) into
// the foreground channel with `import_paths` over the serve door: every file streamed in under a
// free name, then every note indexed in one batch. Beside it, in the same run, its floor: `cp -r`
// of the same folder plus the index's own cold open and rebuild of that copy. And the latency of
// `search_notes` on the foreground channel, sent call after call from another connection while
// the import runs, beside the same calls with the channel idle. The import's copying is also timed
// alone (in-process, no index step) beside `cp -r`.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "index/index_db.h"
#include "index/index_log.h"
#include "index/rebuild.h"
#include "json/writer.h"
#include "notes/import_export.h"
#include "support/bench_channel.h"
#include "support/serve_client.h"
#include "support/spread.h"
#include "support/vault_generator.h"

namespace {

namespace fs = std::filesystem;
using namespace tavlen;
using bench::Clock;
using bench::seconds_since;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

double ms_since(Clock::time_point start) { return seconds_since(start) * 1000.0; }

struct Setting {
  Setting() {
    bench::quiet_logging();
    index::set_index_log_sink([](index::LogLevel, std::string_view) {});
    temp = bench::make_temp_folder("tavlen-import");
    source = temp / "Field notes";
    bench::VaultShape shape;
    shape.notes = bench::env_count("TAVLEN_BENCH_NOTES", 20'000);
    shape.mean_words = 200;
    notes = bench::generate_vault(shape);
    bench::write_vault(source, notes);
    // The foreground channel starts with a few notes of its own, so that search has work to do.
    channel = temp / "Channel";
    bench::VaultShape small;
    small.notes = 2'000;
    small.seed = 7;
    auto own = bench::generate_vault(small);
    bench::write_vault(channel, own);
    auto db = index::open_index(channel);
    if (!db) throw std::runtime_error(db.error());
    if (auto built = index::rebuild(*db, channel); !built) throw std::runtime_error(built.error());
    bench::register_foreground(app, channel.string(), channel, std::move(*db));
    door = bench::open_bench_door(app);
    const std::string& title = own.at(1).title;
    search_body = "{\"query\":";
    json::append_string(search_body, title.substr(0, title.find(' ')));
    search_body += "}";
  }
  ~Setting() {
    door.reset();
    std::error_code ignored;
    fs::remove_all(temp, ignored);
    index::set_index_log_sink({});
  }

  fs::path temp, source, channel;
  std::vector<bench::GeneratedNote> notes;
  core::Managed app;
  std::unique_ptr<shell::ServeDoor> door;
  std::string search_body;
};

// `search_notes` calls one after another until `stop` is set; answers each one's milliseconds.
std::vector<double> searches_until(Setting& s, const std::atomic<bool>& stop, std::size_t at_least) {
  bench::ServeClient client(s.door->port());
  const bench::Request request = client.request("/ipc/search_notes", s.door->token(), "application/json", s.search_body);
  std::vector<double> ms;
  while (!stop.load() || ms.size() < at_least) {
    auto start = Clock::now();
    if (client.call(request).result() != bench::http::status::ok) throw std::runtime_error("search_notes failed");
    ms.push_back(ms_since(start));
  }
  return ms;
}

void BM_ImportFolder(benchmark::State& state) {
  static Setting s;
  double import_s = 0, copy_s = 0, cp_s = 0, cold_s = 0;
  bench::Spread idle, busy;
  std::size_t searches_during = 0;
  int round = 0;
  for (auto _ : state) {
    ++round;
    std::atomic<bool> stop{true};
    idle = bench::spread(searches_until(s, stop, 200));

    bench::ServeClient client(s.door->port());
    std::string body = "{\"dest\":\"Imported\",\"sources\":[";
    json::append_string(body, s.source.string());
    body += "]}";
    const bench::Request request = client.request("/ipc/import_paths", s.door->token(), "application/json", body);
    stop = false;
    std::vector<double> during;
    std::thread searcher([&] { during = searches_until(s, stop, 1); });
    auto start = Clock::now();
    bench::Response answer = client.call(request);
    import_s = seconds_since(start);
    stop = true;
    searcher.join();
    if (answer.result() != bench::http::status::ok) {
      state.SkipWithError(answer.body().c_str());
      break;
    }
    busy = bench::spread(during);
    searches_during = during.size();

    // The import's copying alone, in-process and without the index step, into a folder the
    // channel's watcher indexes afterwards like any other change.
    start = Clock::now();
    auto copied = notes::import_paths_into(s.channel, "Copied alone", {s.source.string()});
    copy_s = seconds_since(start);
    if (!copied || copied->files != s.notes.size()) {
      state.SkipWithError("the copy alone failed");
      break;
    }

    const fs::path copy = s.temp / ("copy-" + std::to_string(round));
    start = Clock::now();
    if (std::system(("cp -r " + quoted(s.source) + " " + quoted(copy)).c_str()) != 0) {
      state.SkipWithError("cp -r failed");
      break;
    }
    cp_s = seconds_since(start);
    start = Clock::now();
    {
      auto db = index::open_index(copy);
      if (!db || !index::rebuild(*db, copy)) {
        state.SkipWithError("the cold index of the copy failed");
        break;
      }
    }
    cold_s = seconds_since(start);
    state.SetIterationTime(import_s);
  }
  state.counters["notes"] = static_cast<double>(s.notes.size());
  state.counters["import_s"] = import_s;
  state.counters["copy_alone_s"] = copy_s;
  state.counters["cp_s"] = cp_s;
  state.counters["cold_index_s"] = cold_s;
  state.counters["import_vs_cp_plus_index"] = import_s / (cp_s + cold_s);
  std::printf("\nimport_paths of %zu notes: %.2f s; cp -r %.2f s + cold index %.2f s = %.2f s; ratio %.2f\n",
              s.notes.size(), import_s, cp_s, cold_s, cp_s + cold_s, import_s / (cp_s + cold_s));
  std::printf("the import's copying alone (no index step): %.2f s, %.2f x cp -r\n", copy_s, copy_s / cp_s);
  std::printf("search_notes idle:          p50 %.2f ms  p95 %.2f ms  p99 %.2f ms  max %.2f ms\n", idle.p50, idle.p95,
              idle.p99, idle.max);
  std::printf("search_notes during import: p50 %.2f ms  p95 %.2f ms  p99 %.2f ms  max %.2f ms  (%zu calls)\n",
              busy.p50, busy.p95, busy.p99, busy.max, searches_during);
}
BENCHMARK(BM_ImportFolder)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

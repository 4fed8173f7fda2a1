// The document store over the serve door, on a real channel database registered as the
// foreground channel of an in-process door:
//  - appends per second of 100-byte updates (`append_yjs_update`), beside a plain SQLite insert of
//    the same rows into a bare table of the same shape in the same run (the floor);
//  - `load_yjs_state` of a note with 10,000 updates, time per load.
// Typing makes a few appends per second; the append rate shows the headroom.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "docstore/yjs_store.h"
#include "index/index_db.h"
#include "support/bench_channel.h"
#include "support/serve_client.h"

namespace {

using namespace tavlen;

std::filesystem::path temp_folder() { return bench::make_temp_folder("tavlen-bench"); }

std::string frame(const std::string& meta, const std::string& payload) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((meta.size() >> (8 * i)) & 0xFF));
  return out + meta + payload;
}

struct Setup {
  Setup() {
    bench::quiet_logging();
    auto opened = index::open_index(root);
    if (!opened) std::exit(1);
    db = bench::register_foreground(app, "bench", root, std::move(*opened));
    // The note with 10,000 updates, written straight through the store.
    for (int i = 0; i < 10'000; ++i) (void)docstore::append_update_row(*db, "long", std::string(100, 'u'));
    door = bench::open_bench_door(app);
  }
  std::filesystem::path root = temp_folder();
  core::Managed app;
  index::IndexDb* db = nullptr;
  std::unique_ptr<shell::ServeDoor> door;
};
Setup& setup() {
  static Setup* const made = new Setup();
  return *made;
}

void calls(benchmark::State& state, const char* target, const std::string& type, const std::string& body) {
  Setup& s = setup();
  bench::ServeClient client(s.door->port());
  std::size_t bytes = bench::repeat_call(state, client, client.request(target, s.door->token(), type, body));
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_AppendOverServeDoor(benchmark::State& state) {
  calls(state, "/ipc/append_yjs_update", "application/octet-stream",
        frame("{\"docId\":\"typing\"}", std::string(100, 'x')));
}

void BM_LoadTenThousandUpdatesOverServeDoor(benchmark::State& state) {
  calls(state, "/ipc/load_yjs_state", "application/json", "{\"docId\":\"long\"}");
}

// The floor: the same 100-byte rows inserted into a bare table with one autocommit statement each.
void BM_PlainSqliteInsert(benchmark::State& state) {
  auto folder = temp_folder();
  auto db = base::Connection::open((folder / "plain.sqlite").string());
  if (!db || !db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                       "CREATE TABLE u (id INTEGER PRIMARY KEY, doc_id TEXT, b BLOB, t INTEGER)")) {
    state.SkipWithError("could not make the plain database");
    return;
  }
  const std::string update(100, 'x');
  for (auto _ : state) {
    auto query = db->prepare("INSERT INTO u (doc_id, b, t) VALUES (?1, ?2, ?3)");
    query->bind(1, "typing").bind_blob(2, update).bind(3, std::int64_t{0});
    if (!query->run()) state.SkipWithError("insert failed");
  }
  state.SetItemsProcessed(state.iterations());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(BM_AppendOverServeDoor)->UseRealTime();
BENCHMARK(BM_PlainSqliteInsert)->UseRealTime();
BENCHMARK(BM_LoadTenThousandUpdatesOverServeDoor)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto door = reporter.rates.find("BM_AppendOverServeDoor/real_time");
  auto plain = reporter.rates.find("BM_PlainSqliteInsert/real_time");
  if (door != reporter.rates.end() && plain != reporter.rates.end() && door->second > 0) {
    std::printf("append_yjs_update over the serve door %.0f/s, plain SQLite insert %.0f/s, plain/door = %.2f\n",
                door->second, plain->second, plain->second / door->second);
  }
  auto load = reporter.rates.find("BM_LoadTenThousandUpdatesOverServeDoor/real_time");
  if (load != reporter.rates.end() && load->second > 0) {
    std::printf("load_yjs_state of 10,000 updates: %.2f ms per load\n", 1000.0 / load->second);
  }
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(setup().root, ignored);
  return 0;
}

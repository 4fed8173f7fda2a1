// The document store over the serve door, on a real channel database registered as the
// foreground channel of an in-process door:
//  - appends per second of 100-byte updates (`append_yjs_update`), beside a plain SQLite insert of
//    the same rows into a bare table of the same shape in the same run (the floor);
//  - `load_yjs_state` of a note with 10,000 updates, time per load.
// Typing makes a few appends per second; the append rate shows the headroom.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/commands.h"
#include "core/log.h"
#include "docstore/yjs_store.h"
#include "index/index_db.h"
#include "shell/serve.h"
#include "vaults/registry.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace tavlen;

class ChannelDb final : public vaults::IndexConnection {
 public:
  explicit ChannelDb(index::IndexDb db) : db_(std::move(db)) {}
  std::expected<void, std::string> rebuild(const std::filesystem::path&) override { return {}; }
  index::IndexDb* index_db() noexcept override { return &db_; }

 private:
  index::IndexDb db_;
};

std::filesystem::path temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavlen-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::exit(1);
  return pattern;
}

std::string frame(const std::string& meta, const std::string& payload) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((meta.size() >> (8 * i)) & 0xFF));
  return out + meta + payload;
}

struct Setup {
  Setup() {
    core::LogSettings quiet;
    quiet.to_stdout = false;
    core::init_logging(quiet);
    auto opened = index::open_index(root);
    if (!opened) std::exit(1);
    auto services = std::make_shared<vaults::ChannelIndex>();
    services->connection = std::make_unique<ChannelDb>(std::move(*opened));
    db = services->connection->index_db();
    {
      auto registry = app.state.vault_registry.lock();
      vaults::VaultEntry entry;
      entry.root = root;
      entry.services = services;
      entry.epoch = vaults::take_next_epoch(*registry);
      vaults::insert_vault_entry(*registry, "bench", std::move(entry));
      registry->foreground = "bench";
    }
    // The note with 10,000 updates, written straight through the store.
    for (int i = 0; i < 10'000; ++i) (void)docstore::append_update_row(*db, "long", std::string(100, 'u'));
    auto door_opened = shell::ServeDoor::open({0, "bench-token-0123456789abcdefghijklmnop", 2},
                                              core::shipped_commands(), app);
    if (!door_opened) {
      std::fprintf(stderr, "serve door: %s\n", door_opened.error().c_str());
      std::exit(1);
    }
    door = std::move(*door_opened);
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
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), s.door->port()));
  http::request<http::string_body> request(http::verb::post, target, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(s.door->port()));
  request.set(http::field::authorization, "Bearer " + s.door->token());
  request.set(http::field::content_type, type);
  request.keep_alive(true);
  request.body() = body;
  request.prepare_payload();
  beast::flat_buffer buffer;
  std::size_t bytes = 0;
  for (auto _ : state) {
    http::write(stream, request);
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    if (response.result() != http::status::ok) {
      state.SkipWithError(response.body().c_str());
      break;
    }
    bytes = response.body().size();
  }
  state.SetItemsProcessed(state.iterations());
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
  auto db = index::Connection::open((folder / "plain.sqlite").string());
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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto rate = run.counters.find("items_per_second");
      if (rate != run.counters.end()) rates[run.benchmark_name()] = rate->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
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

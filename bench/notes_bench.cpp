// The note layer on a generated channel of 50,000 notes in 2,000 folders: `list_tree` time and
// answer size beside a bare walk of the same folders (the ratio is what classification, sorting
// and the JSON cost), and `write_note` round trips per second over the serve door (durable and
// not), with a real index database behind it. Medians of five runs.
#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/commands.h"
#include "core/log.h"
#include "index/index_db.h"
#include "json/record.h"
#include "notes/tree_listing.h"
#include "platform/walk.h"
#include "shell/serve.h"
#include "support/vault_generator.h"
#include "vaults/registry.h"

namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace tavlen;

class Index final : public vaults::IndexConnection {
 public:
  explicit Index(index::IndexDb db) : db_(std::move(db)) {}
  std::expected<void, std::string> rebuild(const fs::path&) override { return {}; }
  index::Connection* database() noexcept override { return &db_.connection; }

 private:
  index::IndexDb db_;
};

struct Channel {
  Channel() {
    core::LogSettings quiet;
    quiet.to_stdout = false;
    core::init_logging(quiet);
    std::string pattern = (fs::temp_directory_path() / "tavlen-notes-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::exit(1);
    root = pattern;
    bench::VaultSpec spec;
    spec.mean_words = 120;
    auto notes = bench::generate_vault(spec);
    // 40 top folders of 50 folders each: 2,000 folders holding 25 notes apiece.
    for (std::size_t i = 0; i < notes.size(); ++i) {
      std::size_t folder = i % 2000;
      notes[i].path = "area-" + std::to_string(folder / 50) + "/topic-" + std::to_string(folder) +
                      "/note-" + std::to_string(i) + ".md";
    }
    bench::write_vault(root, notes);
    auto db = index::open_index(root);
    if (!db) std::exit(1);
    vaults::VaultEntry entry;
    entry.root = root;
    entry.services = std::make_shared<vaults::ChannelIndex>();
    entry.services->connection = std::make_unique<Index>(std::move(*db));
    {
      auto registry = app.state.vault_registry.lock();
      entry.epoch = vaults::take_next_epoch(*registry);
      registry->vaults.emplace(root.string(), std::move(entry));
      registry->foreground = root.string();
    }
    auto opened = shell::ServeDoor::open({0, "bench-token-0123456789abcdefghijklmnop", 2},
                                         core::shipped_commands(), app);
    if (!opened) std::exit(1);
    door = std::move(*opened);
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
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), c.door->port()));
  beast::flat_buffer buffer;
  std::size_t n = 0;
  for (auto _ : state) {
    http::request<http::string_body> request(http::verb::post, "/ipc/write_note", 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(c.door->port()));
    request.set(http::field::authorization, "Bearer " + c.door->token());
    request.set(http::field::content_type, "application/json");
    request.body() = std::string("{\"path\":\"area-1/topic-50/edited.md\",\"content\":\"# Edited\\n\\nsave ") +
                     std::to_string(++n) + " [[note-7]] #tag\",\"durable\":" + (durable ? "true" : "false") + "}";
    request.keep_alive(true);
    request.prepare_payload();
    http::write(stream, request);
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    if (response.result() != http::status::ok) {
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

/*
 * Connects the benchmarks to the serve door from both sides. One half opens the door on the app's
 * state and registers channels with their indexes, so that commands have something to work on. The
 * other half is a blocking client that keeps one connection for its calls, a timed loop around it,
 * and a reporter that keeps each run's rate for ratios printed afterwards.
 */
#include "support/serve_client.h"

#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <cstdlib>

#include "app/commands.h"
#include "index/index_connection.h"
#include "support/index_services.h"
#include "support/registered_channel.h"
#include "vaults/vault_state.h"

namespace tavlen::bench {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kReadRoom = 64 * 1024;

}  // namespace

std::unique_ptr<shell::ServeDoor> open_bench_door(core::Managed& app) {
  auto opened = shell::ServeDoor::open({0, "bench-token-0123456789abcdefghijklmnop", 2},
                                       app::shipped_commands(), app);
  // A failed set-up ends the whole process, since no measurement can follow without a door.
  if (!opened) {
    std::fprintf(stderr, "serve door: %s\n", opened.error().c_str());
    std::exit(1);
  }
  return std::move(*opened);
}

namespace {

// Shared by the foreground and background variants. The database is moved into the services, so
// callers go on using it through the answered pointer, which comes from the connection `services`
// holds and carries no ownership.
index::IndexDb* register_index(core::Managed& app, const std::string& key, const std::filesystem::path& root,
                               index::IndexDb db, bool foreground) {
  auto services = testing::services_over(std::move(db));
  testing::register_channel(vaults::vault_state(app).vault_registry, root,
                            {.key = key, .foreground = foreground, .services = services});
  return services->connection->index_db();
}

}  // namespace

index::IndexDb* register_foreground(core::Managed& app, const std::string& key,
                                    const std::filesystem::path& root, index::IndexDb db) {
  return register_index(app, key, root, std::move(db), true);
}

index::IndexDb* register_background(core::Managed& app, const std::string& key,
                                    const std::filesystem::path& root, index::IndexDb db) {
  return register_index(app, key, root, std::move(db), false);
}

// Opens the index for `root` itself and rebuilds it before registering, so the channel is
// registered with a filled index; either failure ends the process.
void register_opened_channel(core::Managed& app, const std::string& key, const std::filesystem::path& root) {
  auto opened = index::open_index_connection(root);
  if (!opened) {
    std::fprintf(stderr, "open the index: %s\n", opened.error().c_str());
    std::exit(1);
  }
  if (auto rebuilt = (*opened)->rebuild(root); !rebuilt) {
    std::fprintf(stderr, "rebuild: %s\n", rebuilt.error().text.c_str());
    std::exit(1);
  }
  auto services = std::make_shared<vaults::ChannelIndex>();
  services->connection = std::move(*opened);
  testing::register_channel(vaults::vault_state(app).vault_registry, root, {.key = key, .services = services});
}

ServeClient::ServeClient(std::uint16_t port) : port_(port), stream_(ioc_) {
  // Without an error code argument a refused connection throws, so a constructed client is a
  // connected one.
  stream_.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  // Beast reads at most the buffer's free room at a time (512 bytes when it has none), so an
  // empty buffer would read a large answer in thousands of small reads; room for 64 KiB, the most
  // Beast reads at once, keeps the client from being the slow side.
  buffer_.reserve(kReadRoom);
}

Request ServeClient::request(const std::string& target, const std::string& token, const std::string& content_type,
                             std::string body) const {
  Request request(http::verb::post, target, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
  request.set(http::field::authorization, "Bearer " + token);
  if (!content_type.empty()) request.set(http::field::content_type, content_type);
  request.keep_alive(true);
  request.body() = std::move(body);
  // Must come after the body is set, because it derives Content-Length from it.
  request.prepare_payload();
  return request;
}

// Blocks until the whole answer is read. `buffer_` lasts across calls because a read may take in
// bytes past the end of one message, and those belong to the next. Transport errors throw.
Response ServeClient::call(const Request& request) {
  http::write(stream_, request);
  Response response;
  http::read(stream_, buffer_, response);
  return response;
}

// Answers the body size of the last successful call, 0 when there was none. Without a `failure`
// text the answer's own body becomes the error message.
std::size_t repeat_call(benchmark::State& state, ServeClient& client, const Request& request,
                        const char* failure) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    Response response = client.call(request);
    if (response.result() != http::status::ok) {
      state.SkipWithError(failure ? failure : response.body().c_str());
      // The loop has to be left by hand, as SkipWithError only marks the run as failed.
      break;
    }
    bytes = response.body().size();
    benchmark::DoNotOptimize(response.body().data());
  }
  // This count is what yields the `items_per_second` counter that RateReporter collects.
  state.SetItemsProcessed(state.iterations());
  return bytes;
}

// Prints as usual first, then stores the rates under the full run name, such as
// "BM_BareBeastEcho/real_time/threads:8". Runs without the counter are passed over, and a later
// run of the same name replaces the earlier rate.
void RateReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    auto rate = run.counters.find("items_per_second");
    if (rate != run.counters.end()) rates[run.benchmark_name()] = rate->second.value;
  }
}

}  // namespace tavlen::bench

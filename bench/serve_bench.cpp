// Round trips per second of a small command (`home_dir`) over the serve door, with 1 and 8
// concurrent keep-alive clients, beside a bare Beast echo server driven by the same clients in the
// same run. The ratio printed at the end is what the door, the dispatcher and the runtime cost.
// Then the door under crowds: a burst of 1,000 calls, each on a new connection, all at once (how
// long until every one is answered, and how many were asked to come back with 503); and one call
// on a new connection while 4,000 sockets without the token are held open and send nothing.
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/file_limit.h"

#include "support/bench_channel.h"
#include "support/echo_server.h"
#include "support/serve_client.h"

namespace {

namespace bench = tavlen::bench;

struct Servers {
  Servers() {
    bench::quiet_logging();
    door = bench::open_bench_door(app);
  }
  tavlen::core::Managed app;
  std::unique_ptr<tavlen::shell::ServeDoor> door;
  bench::EchoServer echo;
};
Servers& servers() {
  static Servers* const made = new Servers();
  return *made;
}

void round_trips(benchmark::State& state, std::uint16_t port, const char* target, const std::string& token) {
  bench::ServeClient client(port);
  bench::repeat_call(state, client, client.request(target, token), "the call failed");
}

void BM_ServeDoorHomeDir(benchmark::State& state) {
  Servers& s = servers();
  round_trips(state, s.door->port(), "/ipc/home_dir", s.door->token());
}

void BM_BareBeastEcho(benchmark::State& state) {
  Servers& s = servers();
  round_trips(state, s.echo.port(), "/echo", "none");
}

BENCHMARK(BM_ServeDoorHomeDir)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_BareBeastEcho)->Threads(1)->Threads(8)->UseRealTime();

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

constexpr std::size_t kBurstCalls = 1000;
constexpr std::size_t kIdleSockets = 4000;

tcp::endpoint door_endpoint() { return {net::ip::make_address_v4("127.0.0.1"), servers().door->port()}; }

// One call on a connection of its own; `status` stays 0 when no answer came.
struct NewConnectionCall {
  explicit NewConnectionCall(net::io_context& ioc) : socket(ioc) {}
  tcp::socket socket;
  boost::beast::flat_buffer buffer;
  bench::Response response;
  unsigned status = 0;
};

// Sends `request` on kBurstCalls new connections at once; counts the answers 503, and those that
// never came.
void burst(const bench::Request& request, std::size_t& asked_back, std::size_t& unanswered) {
  net::io_context ioc;
  std::vector<std::unique_ptr<NewConnectionCall>> calls;
  for (std::size_t i = 0; i < kBurstCalls; ++i) {
    auto& call = *calls.emplace_back(std::make_unique<NewConnectionCall>(ioc));
    call.socket.async_connect(door_endpoint(), [&call, &request](boost::beast::error_code ec) {
      if (ec) return;
      http::async_write(call.socket, request, [&call](boost::beast::error_code write_ec, std::size_t) {
        if (write_ec) return;
        http::async_read(call.socket, call.buffer, call.response, [&call](boost::beast::error_code read_ec, std::size_t) {
          if (!read_ec) call.status = call.response.result_int();
        });
      });
    });
  }
  ioc.run();
  for (const auto& call : calls) {
    if (call->status == 503) ++asked_back;
    if (call->status == 0) ++unanswered;
  }
}

void BM_BurstOfNewConnections(benchmark::State& state) {
  Servers& s = servers();
  if (tavlen::platform::raise_open_file_limit(2 * kBurstCalls + 1024) < 2 * kBurstCalls + 1024) {
    return state.SkipWithError("too few file handles for the burst");
  }
  bench::ServeClient client(s.door->port());
  const bench::Request request = client.request("/ipc/home_dir", s.door->token());
  std::size_t asked_back = 0;
  std::size_t unanswered = 0;
  for (auto _ : state) burst(request, asked_back, unanswered);
  const auto bursts = static_cast<double>(state.iterations());
  state.counters["asked_back_per_burst"] = static_cast<double>(asked_back) / bursts;
  state.counters["unanswered_per_burst"] = static_cast<double>(unanswered) / bursts;
}
BENCHMARK(BM_BurstOfNewConnections)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Each iteration opens kIdleSockets sockets that send nothing (not timed), then times one call on a
// new connection, which the door reaches only past the idle ones in its accept queue.
void BM_CallPastIdleSockets(benchmark::State& state) {
  Servers& s = servers();
  if (tavlen::platform::raise_open_file_limit(2 * kIdleSockets + 4096) < 2 * kIdleSockets + 4096) {
    return state.SkipWithError("too few file handles to hold the idle sockets");
  }
  net::io_context ioc;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<tcp::socket> idle;
    idle.reserve(kIdleSockets);
    for (std::size_t i = 0; i < kIdleSockets; ++i) {
      boost::beast::error_code ec;
      idle.emplace_back(ioc).connect(door_endpoint(), ec);
    }
    state.ResumeTiming();
    bench::ServeClient client(s.door->port());
    if (client.call(client.request("/ipc/home_dir", s.door->token())).result() != http::status::ok) {
      state.SkipWithError("the call past the idle sockets was not answered 200");
      break;
    }
    state.PauseTiming();
    idle.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CallPastIdleSockets)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* threads : {"1", "8"}) {
    const std::string suffix = std::string("/real_time/threads:") + threads;
    const auto door = reporter.rates.find("BM_ServeDoorHomeDir" + suffix);
    const auto echo = reporter.rates.find("BM_BareBeastEcho" + suffix);
    if (door == reporter.rates.end() || echo == reporter.rates.end() || door->second <= 0) continue;
    std::printf("%s client(s): serve door %.0f calls/s, bare Beast echo %.0f/s, echo/door = %.2f\n", threads,
                door->second, echo->second, echo->second / door->second);
  }
  benchmark::Shutdown();
  return 0;
}

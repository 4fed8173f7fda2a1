// Round trips per second of a small command (`home_dir`) over the serve door, with 1 and 8
// concurrent keep-alive clients, beside a bare Beast echo server driven by the same clients in the
// same run. The ratio printed at the end is what the door, the dispatcher and the runtime cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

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

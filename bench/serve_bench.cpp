// Round trips per second of a small command (`home_dir`) over the serve door, with 1 and 8
// concurrent keep-alive clients, beside a bare Beast echo server driven by the same clients in the
// same run. The ratio printed at the end is what the door, the dispatcher and the runtime cost.
#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/commands.h"
#include "core/log.h"
#include "shell/serve.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
namespace core = tavlen::core;

// The baseline: one async Beast server that answers every request with its own body (keep-alive).
class EchoServer {
 public:
  EchoServer() : acceptor_(ioc_, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0)) {
    accept();
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~EchoServer() {
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket s) : stream(std::move(s)) {}
    void read() {
      request = {};
      http::async_read(stream, buffer, request, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        self->response = http::response<http::string_body>(http::status::ok, 11);
        self->response.set(http::field::content_type, "application/json");
        self->response.body() = self->request.body().empty() ? "null" : self->request.body();
        self->response.keep_alive(true);
        self->response.prepare_payload();
        http::async_write(self->stream, self->response, [self](beast::error_code wec, std::size_t) {
          if (!wec) self->read();
        });
      });
    }
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;
  };
  void accept() {
    acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
      if (!ec) std::make_shared<Session>(std::move(s))->read();
      accept();
    });
  }
  net::io_context ioc_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

struct Servers {
  Servers() {
    core::LogSettings quiet;
    quiet.to_stdout = false;
    core::init_logging(quiet);
    auto opened = tavlen::shell::ServeDoor::open({0, "bench-token-0123456789abcdefghijklmnop", 2},
                                                  tavlen::core::shipped_commands(), app);
    if (!opened) {
      std::fprintf(stderr, "serve door: %s\n", opened.error().c_str());
      std::exit(1);
    }
    door = std::move(*opened);
  }
  tavlen::core::Managed app;
  std::unique_ptr<tavlen::shell::ServeDoor> door;
  EchoServer echo;
};
Servers& servers() {
  static Servers* const made = new Servers();
  return *made;
}

void round_trips(benchmark::State& state, std::uint16_t port, const char* target, const std::string& token) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  http::request<http::string_body> request(http::verb::post, target, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(http::field::authorization, "Bearer " + token);
  request.keep_alive(true);
  request.prepare_payload();
  beast::flat_buffer buffer;
  for (auto _ : state) {
    http::write(stream, request);
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    if (response.result() != http::status::ok) {
      state.SkipWithError("the call failed");
      break;
    }
    benchmark::DoNotOptimize(response.body().data());
  }
  state.SetItemsProcessed(state.iterations());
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

// Prints the usual table and keeps each run's rate for the ratio lines.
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
